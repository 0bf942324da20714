#pragma once
// The product service's endpoints on a stand-in `Server`, backed by a small in-memory account model:
//
//   GET  /signin?redirect=electron           a page with a sign-in link back to the program
//   POST /api/auth/electron/exchange         {code, source} → {"token"} for a code the page issued
//   GET  /api/auth/get-session               Bearer token → {"session", "user"}, else 401
//   POST /api/auth/electron/refresh          {token} → {"session": {"token"}}, else 401
//   POST /api/ai/openai/realtime-session/usage   Bearer token → {"ok": true}, else 401
//   POST /api/listen/context/summarize       Bearer token → {"summary"} made from the documents, else 401
//   POST /api/context/company                Bearer token → {"contextText", "sources"} about the company, else 401
//   POST /api/ai/openai/question-detection   Bearer token → a streamed answer to the turn, else 401
//   POST /api/ai/openai/stream, /api/ai/claude/stream, /api/ai/openai/vision   streamed chat answers
//                                            (chat_routes.hpp), else 401
//
// Tests script other replies on the same routes with `Server::queue` or `Server::reply`; later
// endpoints are added beside these with `Server::on`.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "server.hpp"

namespace vrix::standin {

class AccountModel {
 public:
  // A one-time sign-in code that the exchange turns into a new session token.
  std::string issue_code();
  // A new valid session token for the demo user.
  std::string issue_token();
  // Makes `token` a valid session token.
  void add_token(const std::string& token);
  bool valid(const std::string& token) const;

  // The exchange: the token for an issued, unused code.
  std::optional<std::string> redeem(const std::string& code);
  // The refresh: a new token in place of a valid one.
  std::optional<std::string> refresh(const std::string& token);

  std::string user_json() const;

 private:
  std::string next_id(const char* prefix);
  mutable std::mutex mutex_;
  unsigned long counter_ = 0;
  std::set<std::string> codes_;
  std::set<std::string> tokens_;
};

// Installs the routes above on `server`, answering from `model`.
void install_service_routes(Server& server, std::shared_ptr<AccountModel> model);

}  // namespace vrix::standin
