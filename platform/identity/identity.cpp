/*
 * Fetches the account's full name and the computer's name from the system and hands the raw text
 * to free functions that cut, check and trim it. Those functions touch no system state, so they
 * give the same result for the same text. A failed lookup travels as an empty optional rather than
 * an error.
 */
#include "identity/identity.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/text.hpp"

namespace vrix::platform {

namespace {

// The value of an environment-style assignment: unquoted, 'single' or "double" quoted (with
// backslash escapes inside double quotes).
std::string unquote(std::string_view v) {
  v = text::trim(v);
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // The backslash is dropped and the next character kept as it is: "a\"b" gives a"b. The bound
      // keeps the closing quote from being escaped, so in "a\" the backslash stays and the result
      // is a\.
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

std::optional<std::string> pretty_host_name(std::string_view machine_info) {
  constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
  std::optional<std::string> found;
  while (!machine_info.empty()) {
    auto end = machine_info.find('\n');
    auto line = text::trim(machine_info.substr(0, end));
    machine_info = end == std::string_view::npos ? std::string_view{} : machine_info.substr(end + 1);
    // The scan goes on after a match, so the last assignment wins, even an empty one, which sends
    // device_name_from to the host name.
    if (line.starts_with(kKey)) found = unquote(line.substr(kKey.size()));
  }
  return found;
}

}  // namespace

std::optional<std::string> full_name_from_gecos(std::optional<std::string_view> gecos) {
  if (!gecos) return std::nullopt;
  auto name = gecos->substr(0, gecos->find(','));
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return text::optional_trimmed_text(name);
}

std::optional<std::string> device_name_from(std::optional<std::string_view> machine_info, std::optional<std::string_view> host_name) {
  if (machine_info)
    if (auto pretty = pretty_host_name(*machine_info); pretty && text::is_valid_utf8(*pretty))
      if (auto name = text::optional_trimmed_text(*pretty)) return name;
  if (!host_name || !text::is_valid_utf8(*host_name)) return std::nullopt;
  return text::optional_trimmed_text(*host_name);
}

std::optional<std::string> LinuxIdentity::full_name() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16 * 1024);
  // An entry too large for the buffer counts as a failed lookup. pw_gecos points into the buffer,
  // so it is used before the buffer goes.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
    return full_name_from_gecos(std::nullopt);
  return full_name_from_gecos(std::string_view(found->pw_gecos));
}

std::optional<std::string> LinuxIdentity::device_name() {
  std::optional<std::string> info;
  if (std::ifstream in(machine_info_path_, std::ios::binary); in) {
    std::stringstream s;
    s << in.rdbuf();
    info = s.str();
  }
  // Zero-filled and passed one byte short, so the text stays null-terminated even when a long name
  // is cut.
  std::array<char, 256> host{};
  std::optional<std::string_view> host_name;
  if (::gethostname(host.data(), host.size() - 1) == 0) host_name = std::string_view(host.data());
  return device_name_from(info, host_name);
}

}  // namespace vrix::platform
