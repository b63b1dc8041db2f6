#include "tool/serve/http.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/pictures/image_io.h"
#include "tool/serve/assets.h"
#include "tool/serve/guarded_server.h"
#include "tool/serve/memory_budget.h"
#include "tool/serve/request.h"

namespace orvane::tool {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr char kHost[] = "127.0.0.1";
constexpr char kText[] = "text/plain; charset=utf-8";
constexpr char kJson[] = "application/json";
// What an answer is written in.
constexpr size_t kAnswerPiece = size_t{1} << 16;
// What decoding a picture holds per pixel: the decoder's own planes and
// output, the layer's pixels and their copy for the renderer.
constexpr uint64_t kDecodeBytesPerPixel = 16;

// Every answer: no sniffing, no framing, no use from other sites.
httplib::Headers SafetyHeaders() {
  // With default-src 'none', a kind of resource that has no entry of its own here is blocked, so a
  // page asset of a new kind, a font for instance, needs one added.
  return {
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; "
       "img-src 'self' blob: data:; connect-src 'self' blob:; "
       "form-action 'none'; frame-ancestors 'none'; base-uri 'none'"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  };
}

std::string Lower(std::string text) {
  // Each byte goes through unsigned char because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

void SendText(Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", kText);
}

// What the library writes an answer from as the client reads it: the
// bytes are not copied into the answer; `owner` keeps them while it needs
// them.
httplib::ContentProvider Provide(std::span<const uint8_t> bytes,
                                 std::shared_ptr<const void> owner = {}) {
  return [bytes, owner = std::move(owner)](size_t offset, size_t length,
                                           httplib::DataSink& sink) {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    return sink.write(data + offset, std::min(length, kAnswerPiece));
  };
}

// A rendered file and the share of the budget it holds until the answer
// is written or given up.
struct HeldFile {
  explicit HeldFile(MemoryBudget& budget) : share(budget) {}
  BudgetShare share;
  std::vector<uint8_t> bytes;
};

// What the page uploads: the type it declares and the bytes agree.
bool IsPngOrJpeg(const Request& req) {
  // The type without its parameters, in lower case: "Image/PNG; q=1" gives "image/png". With no
  // semicolon find returns npos and substr keeps the whole value; a missing header gives an empty
  // type, which matches neither format.
  const std::string type =
      Lower(req.get_header_value("Content-Type")
                .substr(0, req.get_header_value("Content-Type").find(';')));
  const std::string& body = req.body;
  const bool png =
      body.size() >= 8 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  const bool jpeg = body.size() >= 3 && body.compare(0, 3, "\xFF\xD8\xFF") == 0;
  return (type == "image/png" && png) || (type == "image/jpeg" && jpeg);
}

std::string DefaultMessage(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 408:
      return "the request took too long to arrive";
    case 413:
      return "the request is too large";
    case 431:
      return "the request's head is too large";
    case 503:
      return "the server is busy: try again in a moment";
    default:
      return "request failed";
  }
}

// As `orvane render` reads pictures, within the page's limits.
UploadDecoder PictureDecoder(const PageInfo& info) {
  const pictures::ImageLimits limits{info.maxImageSide, info.maxImagePixels};
  return [limits](std::span<const uint8_t> bytes) {
    return pictures::DecodeImage(bytes, "the uploaded picture", limits);
  };
}

// "10 s", "0.5 s".
std::string Seconds(std::chrono::milliseconds time) {
  const auto tenths = time.count() / 100;
  return std::to_string(tenths / 10) +
         (tenths % 10 == 0 ? "" : "." + std::to_string(tenths % 10)) + " s";
}

ServerLimits WithRequestCap(ServerLimits limits, const PageInfo& info) {
  limits.maxRequestBytes = info.maxUploadBytes + limits.maxHeadBytes;
  return limits;
}

}  // namespace

struct PreviewServer::Impl {
  Impl(Renderer& renderer, PageInfo pageInfo, const ServerLimits& limits,
       UploadDecoder decoder)
      : renderer(renderer),
        info(std::move(pageInfo)),
        decode(decoder ? std::move(decoder) : PictureDecoder(info)),
        budget(limits.memoryBudget),
        server(WithRequestCap(limits, info), budget) {
    server.set_payload_max_length(this->info.maxUploadBytes);
    server.set_default_headers(SafetyHeaders());
    server.set_pre_routing_handler(
        [this](const Request& req, Response& res) { return Admit(req, res); });
    server.set_error_handler([this](const Request&, Response& res) {
      // A request cut short by the server's limits fails in the library as
      // a bad request; the client learns which limit it met.
      switch (GuardedServer::CurrentCut()) {
        case Cut::kTooLarge:
          res.status = 413;
          res.body.clear();
          break;
        case Cut::kHeadTooLarge:
          res.status = 431;
          res.body.clear();
          break;
        case Cut::kTooSlow:
          res.status = 408;
          res.body.clear();
          break;
        case Cut::kNoMemory:
          res.status = 503;
          res.body.clear();
          break;
        case Cut::kNone:
          break;
      }
      if (res.body.empty()) {
        SendText(res, res.status,
                 res.status == 413 ? TooLarge() : DefaultMessage(res.status));
      }
    });
    server.set_exception_handler(
        [](const Request&, Response& res, const std::exception_ptr&) {
          SendText(res, 500, "internal error");
        });
    for (const PageAsset& asset : PageAssets()) {
      server.Get(
          std::string(asset.path), [&asset](const Request&, Response& res) {
            const std::span bytes(
                reinterpret_cast<const uint8_t*>(asset.body.data()),
                asset.body.size());
            res.set_content_provider(
                bytes.size(), std::string(asset.contentType), Provide(bytes));
          });
    }
    server.Get("/params", [this](const Request&, Response& res) {
      res.set_content(ParamsJson(this->renderer.params(),
                                 this->renderer.layer(), this->info),
                      kJson);
    });
    server.Get("/render",
               [this](const Request& req, Response& res) { Render(req, res); });
    server.Post("/layer", [this](const Request& req, Response& res) {
      Upload(req, res);
    });
    server.Post("/layer/reset", [this](const Request&, Response& res) {
      this->renderer.ResetLayer();
      res.set_content(LayerJson(this->renderer.layer()), kJson);
    });
  }

  std::string TooLarge() const {
    return "the upload is larger than " + std::to_string(info.maxUploadBytes) +
           " bytes";
  }

  // Only this machine's own names for the server (no other name that could
  // be pointed at 127.0.0.1), no request sent by another site, and nothing
  // that makes the library hold more than it was sent. A refused request's
  // connection is closed after the answer: its body, if any, is not read.
  HandlerResponse Admit(const Request& req, Response& res) const {
    const std::optional<std::pair<int, std::string>> refusal = Refusal(req);
    if (!refusal) {
      return HandlerResponse::Unhandled;
    }
    SendText(res, refusal->first, refusal->second);
    GuardedServer::CloseAfterAnswer();
    return HandlerResponse::Handled;
  }

  std::optional<std::pair<int, std::string>> Refusal(const Request& req) const {
    // Appended, not ":" + std::to_string(...): GCC 12 at -O3 reports a false
    // -Wrestrict overlap inside the standard library for that form.
    std::string suffix(1, ':');
    suffix += std::to_string(port.load());
    if (req.get_header_value_count("Host") != 1) {
      return {{400, "a request names its host once, in one Host header"}};
    }
    const std::string host = Lower(req.get_header_value("Host"));
    if (host != kHost + suffix && host != "localhost" + suffix) {
      return {{403, "this server answers only to 127.0.0.1" + suffix +
                        " and localhost" + suffix}};
    }
    const bool crossSite =
        req.has_header("Origin") &&
        Lower(req.get_header_value("Origin")) != "http://" + host;
    if (crossSite ||
        Lower(req.get_header_value("Sec-Fetch-Site")) == "cross-site") {
      return {{403, "requests from other sites are refused"}};
    }
    // The library inflates a compressed body whole, past every cap on what
    // was sent: 1 MB of gzip became 1 GB.
    if (req.has_header("Content-Encoding")) {
      return {{415, "send the body as it is, without Content-Encoding"}};
    }
    // Each range of a multipart answer was a copy of the whole answer in
    // the library: a few thousand on one line made one request take
    // gigabytes. The page asks for whole answers only.
    if (req.has_header("Range")) {
      return {{416, "this server sends whole answers only, without Range"}};
    }
    return std::nullopt;
  }

  void Render(const Request& req, Response& res) {
    RenderRequest request;
    try {
      request = ParseRenderRequest(req.params, renderer.params());
    } catch (const RequestError& e) {
      SendText(res, 400, e.what());
      return;
    }
    // Held with the answer, until it is written or given up: a client that
    // does not read keeps its picture's bytes within the budget.
    auto file = std::make_shared<HeldFile>(budget);
    try {
      RenderedFrame frame = renderer.Render(request, file->share);
      res.set_header("X-Orvane-Origin-X", std::to_string(frame.originX));
      res.set_header("X-Orvane-Origin-Y", std::to_string(frame.originY));
      res.set_header("X-Orvane-Seq", std::to_string(request.seq));
      file->bytes = std::move(frame.png);
      res.set_content_provider(file->bytes.size(), "image/png",
                               Provide(file->bytes, file));
    } catch (const Superseded& e) {
      SendText(res, 409, e.what());
    } catch (const RenderRefused& e) {
      SendText(res, 422, e.what());
    } catch (const Busy& e) {
      SendText(res, 503, e.what());
    }
  }

  void Upload(const Request& req, Response& res) {
    if (!IsPngOrJpeg(req)) {
      SendText(res, 415,
               "upload a PNG or JPEG picture (image/png or image/jpeg)");
      return;
    }
    const pictures::ImageLimits limits{info.maxImageSide, info.maxImagePixels};
    const auto* data = reinterpret_cast<const uint8_t*>(req.body.data());
    const std::span bytes(data, req.body.size());
    // Held while it decodes; a picture over the limits is refused before.
    BudgetShare decoding(budget);
    const auto [width, height] = pictures::DeclaredSize(bytes);
    if (int64_t{width} * height <= limits.maxPixels &&
        !decoding.Grow(kDecodeBytesPerPixel * uint64_t(width) * height)) {
      SendText(res, 503, DefaultMessage(503));
      return;
    }
    // A cancelled or failed upload leaves the layer as it was.
    DecodeResult decoded = DecodeApart(
        bytes, decode, {info.maxImageSide, info.maxImagePixels},
        std::chrono::steady_clock::now() + server.limits().decodeDeadline,
        [] { return GuardedServer::RequestAbandoned(); });
    switch (decoded.end) {
      case DecodeEnd::kDecoded:
        renderer.SetLayer(std::move(decoded.image));
        break;
      case DecodeEnd::kRefused:
        SendText(res, 400, decoded.message);
        return;
      case DecodeEnd::kFailed:
        SendText(res, 400,
                 "the uploaded picture: the decoder failed on it (" +
                     decoded.message + ")");
        return;
      case DecodeEnd::kTooSlow:
        SendText(res, 400,
                 "the uploaded picture: decoding it takes longer than " +
                     Seconds(server.limits().decodeDeadline));
        return;
      case DecodeEnd::kAbandoned:
        GuardedServer::CloseAfterAnswer();
        SendText(res, 503, DefaultMessage(503));
        return;
      case DecodeEnd::kBusy:
        SendText(res, 503, "the server cannot decode now: " + decoded.message);
        return;
    }
    res.set_content(LayerJson(renderer.layer()), kJson);
  }

  Renderer& renderer;
  PageInfo info;
  UploadDecoder decode;
  // Zero until Bind succeeds, which Run takes as not bound; Admit builds the accepted Host values
  // from it.
  std::atomic<int> port{0};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> runEntered{false};
  std::atomic<bool> runDone{false};
  MemoryBudget budget;
  GuardedServer server;
};

PreviewServer::PreviewServer(Renderer& renderer, PageInfo info,
                             ServerLimits limits, UploadDecoder decode)
    : impl_(std::make_unique<Impl>(renderer, std::move(info), limits,
                                   std::move(decode))) {}

// Stop does not wait for Run to return, so a thread inside Run has to be joined before the object
// is destroyed.
PreviewServer::~PreviewServer() { Stop(); }

int PreviewServer::Bind(int port) {
  // bind_to_any_port returns the port it got or -1, bind_to_port just success or failure; both are
  // brought to one form, a positive port or -1.
  const int bound = port == 0
                        ? impl_->server.bind_to_any_port(kHost)
                        : (impl_->server.bind_to_port(kHost, port) ? port : -1);
  if (bound <= 0) {
    throw std::runtime_error("cannot listen on " + std::string(kHost) + ":" +
                             std::to_string(port));
  }
  impl_->server.WidenBacklog();
  // Stored before Run can listen, so the first request already finds the right port in Admit.
  impl_->port = bound;
  return bound;
}

void PreviewServer::Run() {
  // Run raises its flag and then reads stopRequested; Stop does the reverse. Whichever way the two
  // threads interleave, at least one sees the other's flag, so either Run does not listen or Stop
  // goes on to stop it. Swapping the two steps on either side would lose that.
  impl_->runEntered = true;
  if (impl_->port.load() > 0 && !impl_->stopRequested) {
    impl_->server.listen_after_bind();
  }
  impl_->runDone = true;
}

// The server only stops once it listens: a Stop that comes while Run is
// starting waits the moment until it does.
void PreviewServer::Stop() {
  impl_->stopRequested = true;
  if (!impl_->runEntered) {
    return;  // Run will not listen
  }
  while (!impl_->server.is_running() && !impl_->runDone) {
    std::this_thread::yield();
  }
  impl_->server.Stop();
}

}  // namespace orvane::tool
