#include "notes/resume/image_transcription.hpp"

#include "account/service_api.hpp"
#include "base/http.hpp"
#include "chat/chat_request.hpp"
#include "chat/note_summary.hpp"
#include "chat/vision_request.hpp"

namespace vrix::notes {

namespace {
// A page's streamed reply is far below this; the default cap of a JSON reply is not.
constexpr std::uint64_t kMaxTranscriptionBody = 16 * 1024 * 1024;
}  // namespace

boost::asio::awaitable<Result<std::string>> transcribe_document_image(std::shared_ptr<http::Engine> http, std::string base_url,
                                                                      std::string data_url, std::string token, DocumentLimits limits) {
  http::Client client(std::move(http), http::Limits{.total = limits.vision_total,
                                   .connect = limits.vision_connect,
                                   .idle = limits.vision_idle,
                                   .max_body = kMaxTranscriptionBody});
  // Without a conversation the body is always built.
  VRIX_CO_TRY(const auto body, chat::build_vision_request(kTranscriptionInstruction, data_url, 3000, std::nullopt, std::nullopt));
  data_url.clear();
  data_url.shrink_to_fit();

  http::Request request;
  request.method = "POST";
  request.url = base_url + std::string(chat::kVisionPath);
  request.headers = {account::authorization_header(token), account::app_client_header(),
                     account::content_type_json_header()};
  request.body = json::write(body);
  VRIX_CO_TRY(auto reply, co_await client.open(std::move(request)));
  if (!reply->success()) co_return fail("Vision transcription failed: " + http::status_text(reply->status()));
  // The status was checked above, so the reader's own error-body limits never apply.
  co_return co_await chat::read_summary_stream(*reply, chat::ChatLimits{});
}

}  // namespace vrix::notes
