#pragma once
// A local stand-in for the realtime speech service: a WebSocket server over TLS on 127.0.0.1.
//
// At start it makes a self-signed certificate for IP 127.0.0.1 and DNS localhost (OpenSSL, a fresh
// key every run) and writes it as PEM where it is told, so the program can trust exactly it.
// Upgrades are accepted only with a secret that the HTTP stand-in minted and that has not opened a
// connection yet, given as "Authorization: Bearer <secret>" (the program) or, as a page must, as the
// sub-protocols "realtime" and "openai-insecure-api-key.<secret>" (then "realtime" is chosen); any
// other request gets 401.
//
// It records every handshake (target, headers in order) and every client frame (kind, bytes, the
// steady-clock instant at which it was read completely), replays scripted server events (after the
// Nth client message or after a client event of a given "type", each with a delay), and can be told
// to misbehave: withhold Pongs, hold the TLS handshake or the upgrade, stop reading, send Close with
// or without a code, or drop the TCP connection.
//
// The frames are handled by this file itself rather than by a WebSocket library, because a library
// answers Pings by itself, which would make withheld or odd Pongs impossible.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

namespace vrix::standin {

// The secrets minted by the HTTP stand-in; each may open one connection.
class RealtimeSecrets {
 public:
  std::string mint();
  // True (once) for a minted secret that has not opened a connection.
  bool redeem(const std::string& secret);
  std::size_t minted() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> fresh_;
  std::size_t minted_ = 0;
};

enum class ClientFrameKind { text, binary, ping, pong, close };

struct ClientFrame {
  ClientFrameKind kind = ClientFrameKind::text;
  std::string payload;  // the unmasked bytes (a Close's whole payload, code included)
  std::chrono::steady_clock::time_point at;
  // A Close's code, when its payload carries one.
  std::optional<std::uint16_t> close_code;
};

struct Handshake {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  bool accepted = false;
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_names() const;  // lower-cased, in order
};

// A text frame the server wrote (scripted or acted), with the instant it was handed to the socket.
struct ServerFrame {
  std::string payload;
  std::chrono::steady_clock::time_point at;
};

struct ConnectionRecord {
  Handshake handshake;
  std::vector<ClientFrame> frames;
  std::vector<ServerFrame> sent;
  bool closed = false;  // the connection is over
  // The "type" of each client text frame that is a JSON object with one (others give "").
  std::vector<std::string> text_types() const;
};

// One thing the server does on a connection.
struct ServerAction {
  enum class Kind { text, pong, close, drop };
  Kind kind = Kind::text;
  std::chrono::milliseconds delay{0};  // waited before this action, after the one before it
  std::string payload;                 // text: the frame; pong: its payload
  std::optional<std::uint16_t> close_code;  // close: with this code, or without any

  static ServerAction text(std::string body, std::chrono::milliseconds delay = {});
  static ServerAction pong(std::string payload, std::chrono::milliseconds delay = {});
  static ServerAction close(std::optional<std::uint16_t> code = std::nullopt, std::chrono::milliseconds delay = {});
  static ServerAction drop(std::chrono::milliseconds delay = {});
};

// A scripted reply: when it triggers, its actions run one after the other.
struct ScriptStep {
  // After the Nth client text or binary message of a connection (0: right after the upgrade).
  std::optional<std::size_t> after_messages;
  // After each client text event whose "type" is this (every time it comes, or only the first).
  std::optional<std::string> after_type;
  bool every_time = true;
  std::vector<ServerAction> actions;
};

// The script as JSON: an array of {"after": {"messages": N} | {"type": T}, "once": bool,
// "send": [{"delayMs": n, "event": {...}} | {"delayMs": n, "close": code|null} | {"delayMs": n,
// "drop": true} | {"delayMs": n, "pong": text}]}. Fails with a description.
//
// A reply may use the values of the client frame that triggered it: any string "$frame:<pointer>"
// in an event (a JSON pointer such as "/response/metadata/generation_id") is replaced by the value
// at that pointer in the frame, or null when the frame has none.
std::optional<std::vector<ScriptStep>> parse_realtime_script(std::string_view json, std::string* error = nullptr);

// Gives a server's TLS context a fresh self-signed certificate for IP 127.0.0.1 and DNS localhost,
// written as PEM to `ca_file` for the client to trust exactly it.
void use_self_signed_certificate(SSL_CTX* tls, const std::filesystem::path& ca_file);

struct RealtimeBehaviour {
  bool answer_pings = true;
  enum class Hold { none, tls, upgrade };
  Hold hold = Hold::none;
  // Stop reading the socket after this many client messages (0: right after the upgrade).
  std::optional<std::size_t> stop_reading_after;
};

class RealtimeServer {
 public:
  // Binds 127.0.0.1 on `port` (0: a free one), makes the certificate and writes it to `ca_file`.
  RealtimeServer(std::filesystem::path ca_file, std::shared_ptr<RealtimeSecrets> secrets, unsigned short port = 0);
  ~RealtimeServer();
  RealtimeServer(const RealtimeServer&) = delete;
  RealtimeServer& operator=(const RealtimeServer&) = delete;

  std::string origin() const;  // "wss://127.0.0.1:<port>"
  const std::filesystem::path& ca_file() const { return ca_file_; }
  unsigned short port() const { return port_; }
  std::shared_ptr<RealtimeSecrets> secrets() const { return secrets_; }

  void set_behaviour(RealtimeBehaviour behaviour);
  void set_script(std::vector<ScriptStep> script);
  // Runs `actions` on the newest open connection now; false when there is none.
  bool act(std::vector<ServerAction> actions);

  std::vector<ConnectionRecord> connections() const;
  std::size_t tcp_accepts() const;
  // Waits until `ready(connections)` holds; false when the time ran out.
  bool wait_until(const std::function<bool(const std::vector<ConnectionRecord>&)>& ready,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::filesystem::path ca_file_;
  std::shared_ptr<RealtimeSecrets> secrets_;
  unsigned short port_ = 0;
};

}  // namespace vrix::standin
