#pragma once
// Who uses this computer and what it is called, to greet the user: the full name of the account and
// the computer's name. Either may be unknown; no lookup is an error.
#include <optional>
#include <string>
#include <string_view>

namespace vrix::platform {

class Identity {
 public:
  virtual ~Identity() = default;
  virtual std::optional<std::string> full_name() = 0;
  virtual std::optional<std::string> device_name() = 0;
};

// The full name from an account's GECOS field: the part before the first comma, when it is valid
// UTF-8 and not blank (trimmed). No field (no entry, a failed lookup) gives none.
std::optional<std::string> full_name_from_gecos(std::optional<std::string_view> gecos);

// The computer's name: PRETTY_HOSTNAME of a machine-info text (systemd's /etc/machine-info, an
// environment-style file whose value may be quoted), else the host name; blank ones count as none.
std::optional<std::string> device_name_from(std::optional<std::string_view> machine_info, std::optional<std::string_view> host_name);

// The password database entry of the effective user and /etc/machine-info with gethostname. Any
// thread; each call blocks on the user database (which may be a directory service) and on the file.
class LinuxIdentity final : public Identity {
 public:
  explicit LinuxIdentity(std::string machine_info_path = "/etc/machine-info") : machine_info_path_(std::move(machine_info_path)) {}
  std::optional<std::string> full_name() override;
  std::optional<std::string> device_name() override;

 private:
  std::string machine_info_path_;
};

class FixedIdentity final : public Identity {
 public:
  FixedIdentity(std::optional<std::string> name, std::optional<std::string> device) : name_(std::move(name)), device_(std::move(device)) {}
  std::optional<std::string> full_name() override { return name_; }
  std::optional<std::string> device_name() override { return device_; }

 private:
  std::optional<std::string> name_, device_;
};

}  // namespace vrix::platform
