/*
 * Runs a scripted WebSocket server over TLS on the loopback address and records what passes
 * through it. An accepted socket gets a Conn with its own strand, whose serve() coroutine does the
 * TLS handshake, reads the HTTP upgrade, redeems the client secret and then reads frames. Complete
 * messages go to the record first and then to trigger(), which starts the matching script steps;
 * these answer through one write queue. Script, behaviour and records sit in Impl behind one
 * mutex, and a change to a record wakes wait_until(). Two threads run the io_context until stop().
 */
#include "realtime_server.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility> under C++23; include it first.
#include <utility>

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace vrix::standin {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can have.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A page cannot set Authorization on a WebSocket: it offers the sub-protocols "realtime" and the
// API-key protocol, whose name is this prefix followed by the client secret.
constexpr std::string_view kSecretProtocolPrefix = "openai-insecure-api-key.";

struct OfferedProtocols {
  bool realtime = false;
  std::optional<std::string> secret;
};

// Splits the comma-separated header and trims blanks and tabs around each name. "realtime, "
// followed by the key prefix and "abc" gives realtime = true and secret "abc". Other names are
// ignored, and with several key protocols the last one counts.
OfferedProtocols offered_protocols(const std::optional<std::string>& header) {
  OfferedProtocols out;
  if (!header) return out;
  std::string_view rest = *header;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name == "realtime") out.realtime = true;
    else if (name.starts_with(kSecretProtocolPrefix)) out.secret = std::string(name.substr(kSecretProtocolPrefix.size()));
  }
  return out;
}

// --- Certificate -------------------------------------------------------------------------------

struct KeyAndCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // Frees both on every way out, also when make_certificate throws halfway; the OpenSSL free
  // functions accept null.
  ~KeyAndCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// The certificate is passed as both issuer and subject because it signs itself. The "hash" form of
// the key identifier is computed from the subject's public key, so the key must be set on the
// certificate before this is called for it.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("realtime stand-in: cannot build a certificate extension");
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for a month from an hour ago.
void make_certificate(KeyAndCert& out) {
  out.key = EVP_EC_gen("P-256");
  out.cert = X509_new();
  if (!out.key || !out.cert) throw std::runtime_error("realtime stand-in: cannot make a key");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(out.cert, 2);
  std::random_device rd;
  // The mask keeps 31 bits, so the serial number is never negative, even where long has 32 bits.
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), static_cast<long>(rd() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 30L * 24 * 3600);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vrix realtime stand-in"), -1,
                             -1, 0);
  // Issuer equal to subject is what makes the certificate its own root: a client that loads the
  // PEM file as a trusted authority can verify the server with it alone.
  X509_set_issuer_name(out.cert, name);
  // Clients match the address they connect to against these names, so an origin with another host
  // or address would need an entry here.
  add_extension(out.cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(out.cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(out.cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(out.cert, NID_ext_key_usage, "serverAuth");
  add_extension(out.cert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all the fields and extensions set above; a
  // later change would make it invalid.
  if (X509_sign(out.cert, out.key, EVP_sha256()) == 0) throw std::runtime_error("realtime stand-in: cannot sign the certificate");
}

void write_pem(const std::filesystem::path& path, X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the bytes are written out before BIO_free.
  long n = BIO_get_mem_data(bio, &data);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data, n);
  BIO_free(bio);
  if (!f) throw std::runtime_error("realtime stand-in: cannot write " + path.string());
}

}  // namespace

// The file is written before the server can take a connection, so a client may load it as soon as
// the RealtimeServer is constructed. The context takes its own references to the certificate and
// key, which lets `kc` free its own at the end.
void use_self_signed_certificate(SSL_CTX* tls, const std::filesystem::path& ca_file) {
  KeyAndCert kc;
  make_certificate(kc);
  write_pem(ca_file, kc.cert);
  SSL_CTX_use_certificate(tls, kc.cert);
  SSL_CTX_use_PrivateKey(tls, kc.key);
}

namespace {

// The handshake answer of RFC 6455: SHA-1 over the client's key and the protocol's fixed text,
// then base64. The key is used as the client sent it, without decoding.
std::string websocket_accept(std::string_view key) {
  std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  EVP_Digest(input.data(), input.size(), md, &md_len, EVP_sha1(), nullptr);
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. The 20 bytes of SHA-1 need 4
  // * ((20 + 2) / 3) + 1 = 29 characters of room; the call returns 28 and the resize drops the
  // NUL.
  std::string out(4 * ((md_len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), md, static_cast<int>(md_len));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A server frame: final, unmasked.
std::string encode_frame(std::uint8_t opcode, std::string_view payload) {
  std::string f;
  // The high bit marks a final frame, so a text frame (opcode 1) starts with 0x81.
  f.push_back(static_cast<char>(0x80 | opcode));
  const std::size_t n = payload.size();
  // Lengths up to 125 fit in the second byte. Above that, 126 announces a two-byte length and 127
  // an eight-byte one, high byte first: 300 bytes are written as 126, 0x01, 0x2C. The mask bit of
  // the second byte stays clear in all three forms.
  if (n < 126) {
    f.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    f.push_back(static_cast<char>(126));
    f.push_back(static_cast<char>((n >> 8) & 0xFF));
    f.push_back(static_cast<char>(n & 0xFF));
  } else {
    f.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  f.append(payload);
  return f;
}

// The code goes high byte first, so 1000 becomes 0x03 0xE8. Without a code the payload is empty,
// which is a valid Close frame that gives no status.
std::string close_payload(std::optional<std::uint16_t> code) {
  if (!code) return {};
  std::string p;
  p.push_back(static_cast<char>((*code >> 8) & 0xFF));
  p.push_back(static_cast<char>(*code & 0xFF));
  return p;
}

// Gives an empty string for text that is not JSON, is not an object or has no string "type". The
// reading loop relies on that to skip the triggers by type.
std::string event_type(std::string_view text) {
  auto v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_object() && v.contains("type") && v["type"].is_string()) return v["type"].get<std::string>();
  return {};
}

// Replaces every "$frame:<pointer>" string in `event` by the frame's value at that pointer.
void fill_from_frame(nlohmann::ordered_json& event, const nlohmann::json& frame) {
  constexpr std::string_view kPrefix = "$frame:";
  if (event.is_string()) {
    const auto& text = event.get_ref<const std::string&>();
    if (!text.starts_with(kPrefix)) return;
    try {
      const nlohmann::json::json_pointer pointer(text.substr(kPrefix.size()));
      // With the frame {"item":{"id":"a1"}}, the string "$frame:/item/id" becomes "a1". A value of
      // any JSON type is taken over whole, and a pointer that finds nothing gives null.
      event = frame.contains(pointer) ? frame.at(pointer) : nullptr;
    } catch (const nlohmann::json::exception&) {
      event = nullptr;  // not a pointer, or one that does not fit the frame's shape
    }
    return;
  }
  if (event.is_structured())
    for (auto& member : event) fill_from_frame(member, frame);
}

// Replaces every "$reply:<name>" string in `event` by `ids[name]`.
void fill_reply_ids(nlohmann::ordered_json& event, const nlohmann::json& ids) {
  constexpr std::string_view kPrefix = "$reply:";
  if (event.is_string()) {
    const auto& text = event.get_ref<const std::string&>();
    if (!text.starts_with(kPrefix)) return;
    // Copied out because `text` refers to the string inside `event`, which the next statement
    // replaces.
    const std::string name = text.substr(kPrefix.size());
    event = ids.contains(name) ? ids.at(name) : nullptr;
    return;
  }
  if (event.is_structured())
    for (auto& member : event) fill_reply_ids(member, ids);
}

// The actions of a scripted reply to `frame_text` (the `reply`th of its connection), their events
// filled from it and shaped as the service sends them: "$reply:response_id" and "$reply:item_id"
// become ids the service would make, the same for every event of the reply, and an event object
// without an "event_id" gets one of its own.
std::vector<ServerAction> reply_to(std::vector<ServerAction> actions, std::string_view frame_text, std::size_t reply) {
  // The client's frame is parsed only when an event first asks for it, and then once for the whole
  // reply. A frame that is not JSON, such as the empty text passed right after the upgrade, counts
  // as null, so its placeholders become null.
  nlohmann::json frame;
  bool frame_read = false;
  const nlohmann::json ids = {{"response_id", fmt::format("resp_standin_{}", reply)},
                              {"item_id", fmt::format("item_standin_{}", reply)}};
  std::size_t index = 0;
  for (auto& a : actions) {
    if (a.kind != ServerAction::Kind::text) continue;
    // The ordered type keeps an event's members in the order its payload has them. Text that does
    // not parse as an object is left untouched, which lets a script send malformed events.
    auto event = nlohmann::ordered_json::parse(a.payload, nullptr, false);
    if (!event.is_object()) continue;
    if (a.payload.find("$frame:") != std::string::npos) {
      if (!frame_read) {
        frame = nlohmann::json::parse(frame_text, nullptr, false);
        if (frame.is_discarded()) frame = nullptr;
        frame_read = true;
      }
      fill_from_frame(event, frame);
    }
    if (a.payload.find("$reply:") != std::string::npos) fill_reply_ids(event, ids);
    // The index counts only the events that had no id of their own: the first such event of the
    // second reply gets "event_standin_2_1".
    if (!event.contains("event_id")) event["event_id"] = fmt::format("event_standin_{}_{}", reply, ++index);
    a.payload = event.dump();
  }
  return actions;
}

}  // namespace

// --- Records -----------------------------------------------------------------------------------

std::string RealtimeSecrets::mint() {
  // The generator belongs to the calling thread, so it needs no lock. The counter under the mutex
  // makes every secret of this store different even if two random parts were equal.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard l(mutex_);
  auto s = fmt::format("ek_standin_{}_{:016x}", ++minted_, rng());
  fresh_.insert(s);
  return s;
}

// Looking up and removing are one step under the lock, so of two connections offering the same
// secret only one succeeds. An unknown or already used secret gives false.
bool RealtimeSecrets::redeem(const std::string& secret) {
  std::lock_guard l(mutex_);
  return fresh_.erase(secret) > 0;
}

std::size_t RealtimeSecrets::minted() const {
  std::lock_guard l(mutex_);
  return minted_;
}

// Header names compare without regard to case. When a name occurs more than once, the first value
// is returned.
std::optional<std::string> Handshake::header(std::string_view name) const {
  auto want = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == want) return v;
  return std::nullopt;
}

std::vector<std::string> Handshake::header_names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) out.push_back(lower(k));
  return out;
}

// Has one entry per text message in the order received, with an empty string for a message without
// a readable type, so positions match the text frames.
std::vector<std::string> ConnectionRecord::text_types() const {
  std::vector<std::string> out;
  for (const auto& f : frames)
    if (f.kind == ClientFrameKind::text) out.push_back(event_type(f.payload));
  return out;
}

ServerAction ServerAction::text(std::string body, std::chrono::milliseconds delay) {
  return ServerAction{Kind::text, delay, std::move(body), std::nullopt};
}
ServerAction ServerAction::pong(std::string payload, std::chrono::milliseconds delay) {
  return ServerAction{Kind::pong, delay, std::move(payload), std::nullopt};
}
ServerAction ServerAction::close(std::optional<std::uint16_t> code, std::chrono::milliseconds delay) {
  return ServerAction{Kind::close, delay, {}, code};
}
ServerAction ServerAction::drop(std::chrono::milliseconds delay) { return ServerAction{Kind::drop, delay, {}, std::nullopt}; }

// Returns nothing at the first structural error it reports, with the reason in `error` when that
// is not null; no partial script is handed back. A step that gives both "messages" and "type" is
// matched by count alone.
std::optional<std::vector<ScriptStep>> parse_realtime_script(std::string_view text, std::string* error) {
  auto bad = [&](std::string why) -> std::optional<std::vector<ScriptStep>> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return bad("the script must be a JSON array");
  std::vector<ScriptStep> steps;
  for (const auto& s : doc) {
    if (!s.is_object() || !s.contains("after") || !s["after"].is_object()) return bad("every step needs an \"after\" object");
    ScriptStep step;
    const auto& after = s["after"];
    if (after.contains("messages") && after["messages"].is_number_unsigned())
      step.after_messages = after["messages"].get<std::size_t>();
    else if (after.contains("type") && after["type"].is_string())
      step.after_type = after["type"].get<std::string>();
    else
      return bad("\"after\" needs \"messages\" (a count) or \"type\" (a text)");
    // A step repeats at every match unless "once" is exactly true; a missing or non-boolean "once"
    // also means repeat.
    step.every_time = !(s.contains("once") && s["once"].is_boolean() && s["once"].get<bool>());
    if (!s.contains("send") || !s["send"].is_array()) return bad("every step needs a \"send\" array");
    for (const auto& a : s["send"]) {
      if (!a.is_object()) return bad("every action must be an object");
      // The delay counts from the action before it, because the actions of a step run in sequence:
      // delays of 100 and 50 put the second action about 150 ms after the step fired.
      auto delay = std::chrono::milliseconds(a.value("delayMs", 0));
      // An event given as a string is taken as the raw payload, so it may be broken JSON; any
      // other value is serialized. When an action has several of these keys, "event" wins, then
      // "close", "drop" and "pong".
      if (a.contains("event"))
        step.actions.push_back(ServerAction::text(a["event"].is_string() ? a["event"].get<std::string>() : a["event"].dump(), delay));
      else if (a.contains("close"))
        step.actions.push_back(ServerAction::close(
            a["close"].is_number_unsigned() ? std::optional<std::uint16_t>(a["close"].get<std::uint16_t>()) : std::nullopt, delay));
      else if (a.contains("drop"))
        step.actions.push_back(ServerAction::drop(delay));
      else if (a.contains("pong") && a["pong"].is_string())
        step.actions.push_back(ServerAction::pong(a["pong"].get<std::string>(), delay));
      else
        return bad("an action needs \"event\", \"close\", \"drop\" or \"pong\"");
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// --- Server ------------------------------------------------------------------------------------

struct RealtimeServer::Impl {
  struct Conn;

  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  std::shared_ptr<RealtimeSecrets> secrets;
  bool stopped = false;

  // Guards the behaviour, the script, the records, the list of connections and the accept count.
  // The state inside a Conn is kept to its strand instead.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  RealtimeBehaviour behaviour;
  std::vector<ScriptStep> script;
  // Records are only ever appended, so the index a connection gets from add_record stays valid for
  // the server's whole life.
  std::vector<ConnectionRecord> records;
  // Weak references, so this list does not keep a finished connection alive; act() skips the
  // expired ones.
  std::vector<std::weak_ptr<Conn>> open;
  std::size_t accepts = 0;

  struct Conn : std::enable_shared_from_this<Conn> {
    // The server outlives every connection's work: its io_context is stopped and joined first.
    Conn(Impl* s, tcp::socket socket)
        : server(s), strand(asio::make_strand(server->io)), stream(std::move(socket), server->tls) {}

    Impl* server;
    asio::strand<asio::io_context::executor_type> strand;
    ssl::stream<tcp::socket> stream;
    beast::flat_buffer buffer;
    // Empty until the HTTP request has been read. A connection dropped before that, during the TLS
    // handshake for instance, leaves no record, and the mark and add functions then change
    // nothing.
    std::optional<std::size_t> index;  // of its record
    std::deque<std::pair<std::string, bool>> out;  // bytes, then shut down
    bool writing = false;
    // Set by a scripted close or by answering the client's Close, so that the closing handshake
    // sends one Close frame in reply at most.
    bool sent_close = false;
    bool done = false;
    std::size_t messages = 0;
    std::size_t replies = 0;  // scripted replies started
    // Positions in the script of the steps that have fired on this connection; they hold back only
    // the steps that run once.
    std::set<std::size_t> steps_run;
    std::unique_ptr<asio::steady_timer> hold_timer;

    // May run more than once. Setting `done` first makes later sends and scripted actions give up;
    // closing the socket makes a pending read fail, and cancelling the timer wakes hold(). Those
    // coroutines then call drop() again, which changes nothing more.
    void drop() {
      done = true;
      error_code ignored;
      stream.lowest_layer().close(ignored);
      if (hold_timer) hold_timer->cancel();
      server->mark_closed(index);
    }

    // On the strand.
    void send(std::string bytes, bool then_shutdown = false) {
      if (done) return;
      out.emplace_back(std::move(bytes), then_shutdown);
      if (!writing) write_next();
    }
    void write_next() {
      if (out.empty() || done) {
        writing = false;
        return;
      }
      writing = true;
      auto self = shared_from_this();
      // The buffer is the front element itself, so it must stay in the queue until the handler
      // runs. Adding to the end of a deque leaves references to its elements valid, so send() may
      // go on queueing meanwhile.
      asio::async_write(stream, asio::buffer(out.front().first), asio::bind_executor(strand, [self](error_code ec, std::size_t) {
        bool shutdown = self->out.front().second;
        self->out.pop_front();
        if (ec) return self->drop();
        // Whatever was queued behind an entry marked for shutdown is not written.
        if (shutdown) return self->shut_down();
        self->write_next();
      }));
    }
    // The TLS close after a Close frame, bounded so a silent client does not hold it.
    void shut_down() {
      auto self = shared_from_this();
      auto timer = std::make_shared<asio::steady_timer>(strand, std::chrono::seconds(2));
      // A cancelled timer reports an error, so the drop here happens only when the two seconds
      // really ran out. Otherwise the shutdown handler cancels the timer and drops the connection,
      // whether or not the client answered.
      timer->async_wait(asio::bind_executor(strand, [self, timer](error_code ec) {
        if (!ec) self->drop();
      }));
      stream.async_shutdown(asio::bind_executor(strand, [self, timer](error_code) {
        timer->cancel();
        self->drop();
      }));
    }

    // Returns without waiting for the actions. Steps that fire close together run as separate
    // coroutines, so their events can interleave when they have delays.
    void run_actions(std::vector<ServerAction> actions) {
      asio::co_spawn(strand, perform(shared_from_this(), std::move(actions)), asio::detached);
    }
    // Static, with the connection and the actions passed by value: the coroutine's frame then owns
    // both, and they live through its waits even if the caller has long returned.
    static asio::awaitable<void> perform(std::shared_ptr<Conn> self, std::vector<ServerAction> actions) {
      for (auto& a : actions) {
        if (a.delay.count() > 0) {
          asio::steady_timer t(self->strand, a.delay);
          error_code ec;
          co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        // Checked again after each delay, since the connection may have been dropped in the
        // meantime; the rest of the actions are then discarded and not recorded.
        if (self->done) co_return;
        switch (a.kind) {
          case ServerAction::Kind::text:
            self->send(encode_frame(0x1, a.payload));
            self->server->add_sent(self->index, ServerFrame{a.payload, std::chrono::steady_clock::now()});
            break;
          case ServerAction::Kind::pong: self->send(encode_frame(0xA, a.payload)); break;
          case ServerAction::Kind::close:
            // Only sends the frame. The reading loop goes on until the client's own Close arrives,
            // and that starts the TLS shutdown.
            self->sent_close = true;
            self->send(encode_frame(0x8, close_payload(a.close_code)));
            break;
          case ServerAction::Kind::drop: self->drop(); co_return;
        }
      }
    }

    // Waits, reading nothing, until the server stops or the connection is dropped.
    asio::awaitable<void> hold() {
      // An expiry at the largest time point is never reached, so only the cancel in drop() ends
      // this wait; when the server stops, the coroutine is simply not resumed.
      hold_timer = std::make_unique<asio::steady_timer>(strand, asio::steady_timer::time_point::max());
      error_code ec;
      co_await hold_timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }

    // Reads until at least `n` bytes are buffered; false means the stream ended or failed first.
    // One read may bring more than asked for, and the surplus stays in the buffer for the next
    // frame. A call may move the buffer's memory, so pointers into it must be taken again
    // afterwards.
    asio::awaitable<bool> fill(std::size_t n) {
      while (buffer.size() < n) {
        error_code ec;
        auto got = co_await stream.async_read_some(buffer.prepare(std::max<std::size_t>(4096, n - buffer.size())),
                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return false;
        buffer.commit(got);
      }
      co_return true;
    }
    // Needs a fill() of at least `n` bytes before it. The flat buffer keeps its bytes in one
    // piece, so a single copy is enough.
    std::string take(std::size_t n) {
      std::string s(static_cast<const char*>(buffer.data().data()), n);
      buffer.consume(n);
      return s;
    }

    // With a null `type` the steps waiting for a message count are tried, otherwise those waiting
    // for that type; a client message with a type therefore goes through here twice. Each step
    // that fires is a reply of its own, with its own number and ids.
    void trigger(const std::string* type, std::string_view frame_text) {
      std::vector<std::vector<ServerAction>> due;
      {
        // The actions are copied under the lock and started after it is released, because
        // performing them takes the same mutex to record what was sent.
        std::lock_guard l(server->mutex);
        for (std::size_t i = 0; i < server->script.size(); ++i) {
          const auto& step = server->script[i];
          bool hit = type ? (step.after_type && *step.after_type == *type) : (step.after_messages && *step.after_messages == messages);
          if (!hit) continue;
          if (!step.every_time && steps_run.count(i)) continue;
          steps_run.insert(i);
          due.push_back(step.actions);
        }
      }
      for (auto& actions : due) run_actions(reply_to(std::move(actions), frame_text, ++replies));
    }

    // Reads the current setting, not the copy made at the start of serve(), so a change applies to
    // connections already open. A limit of 0 stops the reading right after the upgrade.
    bool stop_reading_now() {
      std::lock_guard l(server->mutex);
      return server->behaviour.stop_reading_after && messages >= *server->behaviour.stop_reading_after;
    }

    static asio::awaitable<void> serve(std::shared_ptr<Conn> self) {
      RealtimeBehaviour behaviour;
      {
        std::lock_guard l(self->server->mutex);
        // This copy decides only where the connection is held, so changing `hold` later has no
        // effect on it. The ping and reading settings are looked up afresh each time.
        behaviour = self->server->behaviour;
      }
      if (behaviour.hold == RealtimeBehaviour::Hold::tls) {
        co_await self->hold();
        co_return self->drop();
      }
      error_code ec;
      co_await self->stream.async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return self->drop();

      bhttp::request<bhttp::string_body> req;
      // Reads through the connection's own buffer: frames the client sent straight after its
      // request may already be in it, and the frame loop goes on from there.
      co_await bhttp::async_read(self->stream, self->buffer, req, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return self->drop();
      Handshake hs;
      hs.target = std::string(req.target());
      for (const auto& f : req) hs.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      // Recorded before the secret is checked, so refused upgrades appear among the connections
      // too, with `accepted` unset.
      self->index = self->server->add_record(hs, self);

      if (behaviour.hold == RealtimeBehaviour::Hold::upgrade) {
        co_await self->hold();
        co_return self->drop();
      }
      auto auth = hs.header("authorization");
      auto key = hs.header("sec-websocket-key");
      const OfferedProtocols offered = offered_protocols(hs.header("sec-websocket-protocol"));
      std::optional<std::string> secret;
      // A bearer header takes precedence. The secret offered as a sub-protocol counts only if
      // "realtime" was offered next to it.
      if (auth && auth->starts_with("Bearer "))
        secret = auth->substr(7);
      else if (offered.realtime)
        secret = offered.secret;
      // Redeeming uses the secret up, and it comes before the checks of the key and the upgrade
      // header. A request turned down for one of those needs a fresh secret for its next try.
      bool allowed = secret && self->server->secrets->redeem(*secret);
      if (!allowed || !key || lower(hs.header("upgrade").value_or("")) != "websocket") {
        std::string body = R"({"error":{"type":"invalid_request_error","message":"invalid client secret"}})";
        self->send(fmt::format("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                               "Connection: close\r\n\r\n{}",
                               body.size(), body),
                   true);
        co_return;
      }
      // Recorded before the answer goes out, so a client that has its 101 finds the upgrade accepted.
      self->server->mark_accepted(self->index);
      // A page's WebSocket fails unless one of the protocols it offered is chosen.
      self->send(fmt::format("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: {}\r\n{}\r\n",
                             websocket_accept(*key), offered.realtime ? "Sec-WebSocket-Protocol: realtime\r\n" : ""));
      // No message has been counted yet, so this starts the steps set for 0 messages, which lets a
      // script speak first.
      self->trigger(nullptr, {});

      std::string message;
      std::uint8_t message_opcode = 0;
      for (;;) {
        if (self->stop_reading_now()) {
          co_await self->hold();
          co_return self->drop();
        }
        // Two bytes are enough to tell how long the header is: up to 8 more for an extended length
        // and 4 for the mask.
        if (!co_await self->fill(2)) co_return self->drop();
        auto* p = static_cast<const unsigned char*>(self->buffer.data().data());
        const bool fin = (p[0] & 0x80) != 0;
        const std::uint8_t opcode = p[0] & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        std::uint64_t len = p[1] & 0x7F;
        std::size_t head = 2;
        if (len == 126) head += 2;
        if (len == 127) head += 8;
        if (masked) head += 4;
        if (!co_await self->fill(head)) co_return self->drop();
        // Taken again because the fill above may have moved the buffer.
        p = static_cast<const unsigned char*>(self->buffer.data().data());
        if (len == 126) len = (std::uint64_t{p[2]} << 8) | p[3];
        if (len == 127) {
          len = 0;
          for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
        }
        // An unmasked frame keeps the zero mask, and the XOR below then leaves its payload as it
        // is.
        unsigned char mask[4] = {0, 0, 0, 0};
        if (masked) std::copy(p + head - 4, p + head, mask);
        // The limit holds for a single frame, not for a message put together from several. A
        // larger frame ends the connection without a Close frame.
        if (len > 64 * 1024 * 1024) co_return self->drop();
        self->buffer.consume(head);
        if (!co_await self->fill(static_cast<std::size_t>(len))) co_return self->drop();
        std::string payload = self->take(static_cast<std::size_t>(len));
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        // Taken once the payload is complete; a message sent in fragments carries the time of its
        // last one.
        const auto at = std::chrono::steady_clock::now();

        // Control frames may come between the fragments of a message, so they are dealt with here
        // without touching `message`. They are recorded, but they do not count as messages and
        // fire no steps.
        if (opcode >= 0x8) {
          ClientFrame frame{ClientFrameKind::close, payload, at, std::nullopt};
          if (opcode == 0x9) frame.kind = ClientFrameKind::ping;
          if (opcode == 0xA) frame.kind = ClientFrameKind::pong;
          if (opcode == 0x8 && payload.size() >= 2)
            frame.close_code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                          static_cast<unsigned char>(payload[1]));
          self->server->add_frame(self->index, std::move(frame));
          if (opcode == 0x9) {
            bool answer;
            {
              std::lock_guard l(self->server->mutex);
              answer = self->server->behaviour.answer_pings;
            }
            if (answer) self->send(encode_frame(0xA, payload));
          } else if (opcode == 0x8) {
            // If our Close is already out, the client's is its answer: the empty entry adds no
            // bytes and only starts the shutdown behind whatever is still queued. Otherwise the
            // client's status code is echoed, without its reason text, and the shutdown follows.
            if (self->sent_close) {
              self->send({}, true);
            } else {
              self->sent_close = true;
              self->send(encode_frame(0x8, payload.substr(0, std::min<std::size_t>(payload.size(), 2))), true);
            }
            co_return;
          }
          continue;
        }
        // Continuation frames have opcode 0, so the type of the first fragment is kept: a text
        // frame "ab" that is not final, followed by a final continuation "cd", is recorded as one
        // text message "abcd".
        if (opcode != 0x0) message_opcode = opcode;
        message += payload;
        if (!fin) continue;
        ClientFrame frame{message_opcode == 0x1 ? ClientFrameKind::text : ClientFrameKind::binary, std::move(message), at,
                          std::nullopt};
        message.clear();
        std::string type = frame.kind == ClientFrameKind::text ? event_type(frame.payload) : std::string();
        const bool is_text = frame.kind == ClientFrameKind::text;
        // Copied before the frame is moved into the record, because the steps below still need the
        // text to fill their placeholders.
        const std::string text = is_text ? frame.payload : std::string();
        // Recorded before any step fires, so whoever sees a reply to this message also finds the
        // message in the record.
        self->server->add_frame(self->index, std::move(frame));
        ++self->messages;
        self->trigger(nullptr, text);
        if (is_text && !type.empty()) self->trigger(&type, text);
      }
    }
  };

  std::size_t add_record(Handshake hs, const std::shared_ptr<Conn>& conn) {
    std::lock_guard l(mutex);
    records.push_back(ConnectionRecord{std::move(hs), {}, {}, false});
    open.push_back(conn);
    changed.notify_all();
    return records.size() - 1;
  }
  void mark_accepted(std::optional<std::size_t> i) {
    std::lock_guard l(mutex);
    if (i && *i < records.size()) records[*i].handshake.accepted = true;
    changed.notify_all();
  }
  void mark_closed(std::optional<std::size_t> i) {
    std::lock_guard l(mutex);
    if (i && *i < records.size()) records[*i].closed = true;
    changed.notify_all();
  }
  void add_sent(std::optional<std::size_t> i, ServerFrame frame) {
    std::lock_guard l(mutex);
    if (i && *i < records.size()) records[*i].sent.push_back(std::move(frame));
    changed.notify_all();
  }
  void add_frame(std::optional<std::size_t> i, ClientFrame frame) {
    std::lock_guard l(mutex);
    if (i && *i < records.size()) records[*i].frames.push_back(std::move(frame));
    changed.notify_all();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      {
        // Counted before TLS begins, so connections that never finish their handshake are included
        // here though they have no record.
        std::lock_guard l(mutex);
        ++accepts;
        changed.notify_all();
      }
      auto conn = std::make_shared<Conn>(this, std::move(socket));
      // Two threads run the io_context, so each connection is served on its own strand; its reads,
      // writes and scripted actions then never run at the same time.
      asio::co_spawn(conn->strand, Conn::serve(conn), asio::detached);
    }
  }
};

// The parameters have been moved from, so the body uses the members. The certificate is installed
// before the socket listens, and a failure to write the file or to bind the port leaves the
// constructor as an exception.
RealtimeServer::RealtimeServer(std::filesystem::path ca_file, std::shared_ptr<RealtimeSecrets> secrets, unsigned short port)
    : impl_(std::make_shared<Impl>()), ca_file_(std::move(ca_file)), secrets_(std::move(secrets)) {
  use_self_signed_certificate(impl_->tls.native_handle(), ca_file_);
  impl_->secrets = secrets_;

  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  // Asked from the socket after the bind, so that with port 0 the number the system chose is the
  // one that origin() reports.
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  // Each thread holds a reference to Impl, so the io_context exists for as long as run() is using
  // it.
  for (int i = 0; i < 2; ++i) impl_->threads.emplace_back([impl = impl_] { impl->io.run(); });
}

RealtimeServer::~RealtimeServer() { stop(); }

void RealtimeServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  // Joined before the mutex is taken, since a handler still finishing may need it. For the same
  // reason stop() must not be called with the mutex held, and not from one of these threads, which
  // would wait for itself.
  for (auto& t : impl_->threads) t.join();
  // Connections still waiting hold the server through their coroutines; let them go.
  std::lock_guard l(impl_->mutex);
  impl_->open.clear();
}

std::string RealtimeServer::origin() const { return "wss://127.0.0.1:" + std::to_string(port_); }

void RealtimeServer::set_behaviour(RealtimeBehaviour behaviour) {
  std::lock_guard l(impl_->mutex);
  impl_->behaviour = behaviour;
}

void RealtimeServer::set_script(std::vector<ScriptStep> script) {
  std::lock_guard l(impl_->mutex);
  impl_->script = std::move(script);
}

// Acts on the newest connection that has a record and is not closed; false means there is none.
// True means the actions were handed over, not that they were written. They do not pass through
// reply_to, so placeholders are sent as they stand and no event ids are added.
bool RealtimeServer::act(std::vector<ServerAction> actions) {
  std::shared_ptr<Impl::Conn> conn;
  {
    std::lock_guard l(impl_->mutex);
    for (auto it = impl_->open.rbegin(); it != impl_->open.rend() && !conn; ++it) {
      auto c = it->lock();
      if (c && c->index && *c->index < impl_->records.size() && !impl_->records[*c->index].closed) conn = c;
    }
  }
  if (!conn) return false;
  // The caller is on some other thread, so the work is moved to the strand that owns the
  // connection's state.
  asio::dispatch(conn->strand, [conn, actions = std::move(actions)]() mutable { conn->run_actions(std::move(actions)); });
  return true;
}

// Returns a copy, which stays unchanged while the connections go on; call it again to see newer
// frames.
std::vector<ConnectionRecord> RealtimeServer::connections() const {
  std::lock_guard l(impl_->mutex);
  return impl_->records;
}

std::size_t RealtimeServer::tcp_accepts() const {
  std::lock_guard l(impl_->mutex);
  return impl_->accepts;
}

// `ready` is called with the mutex held, at once and after each change, so it must look only at
// the records it is given: calling connections() or act() from it would lock the same mutex twice.
// On timeout the result is what `ready` says at that moment.
bool RealtimeServer::wait_until(const std::function<bool(const std::vector<ConnectionRecord>&)>& ready,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock l(impl_->mutex);
  return impl_->changed.wait_for(l, timeout, [&] { return ready(impl_->records); });
}

}  // namespace vrix::standin
