#include "tool/serve/command.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ostream>
#include <thread>

#include "frontend/pictures/image_io.h"
#include "frontend/pictures/sample_card.h"
#include "standin/loader/utf8_path.h"
#include "standin/state/string_tables.h"
#include "tool/cli/exit_codes.h"
#include "tool/cli/plugin_location.h"
#include "tool/cli/tool_host.h"
#include "tool/serve/http.h"

namespace orvane::tool {
namespace {

constexpr uint64_t kMaxUploadBytes = uint64_t{32} << 20;
constexpr int32_t kMaxServedSide = 8192;
// Tighter than the side limit alone: 8192 x 4096 is exactly 2^25 pixels and fits, 8192 x 8192 does
// not.
constexpr int64_t kMaxServedPixels = int64_t{1} << 25;
constexpr auto kSignalPoll = std::chrono::milliseconds(50);

// Lock-free, so the handler may set it and the watcher thread read it.
std::atomic<bool> g_stopSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { g_stopSignal = true; }

// Ctrl-C and SIGTERM stop the server; the handlers only set a flag, which a
// watcher thread passes on, and the old handlers come back afterwards.
class StopOnSignal {
 public:
  explicit StopOnSignal(PreviewServer& server)
      : oldInterrupt_(std::signal(SIGINT, OnStopSignal)),
        oldTerminate_(std::signal(SIGTERM, OnStopSignal)),
        watcher_([this, &server] { Watch(server); }) {}
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  // The watcher is joined first because it uses both this object and the server. Its loop sees
  // done_ after at most about one poll interval.
  ~StopOnSignal() {
    done_ = true;
    watcher_.join();
    std::signal(SIGINT, oldInterrupt_);
    std::signal(SIGTERM, oldTerminate_);
  }

 private:
  // Polling keeps the call to Stop out of the signal handler, where little more than setting a
  // lock-free flag is allowed.
  void Watch(PreviewServer& server) {
    while (!done_) {
      if (g_stopSignal) {
        server.Stop();  // again until the server has stopped
      }
      std::this_thread::sleep_for(kSignalPoll);
    }
  }

  using Handler = void (*)(int);
  Handler oldInterrupt_;
  Handler oldTerminate_;
  std::atomic<bool> done_{false};
  // Declared last so that it is initialised last: the thread reads done_ as soon as it starts.
  std::thread watcher_;
};

// Rebuilds the global options as separate arguments, option name and then value, leaving out those
// that were not given.
std::vector<std::string> GlobalArguments(const CommonOptions& common) {
  std::vector<std::string> arguments;
  if (!common.plugin.empty()) {
    arguments.insert(arguments.end(), {"--plugin", common.plugin});
  }
  if (!common.translations.empty()) {
    arguments.insert(arguments.end(), {"--translations", common.translations});
  }
  return arguments;
}

}  // namespace

// The parser writes straight into options_, so this object must stay in place until parsing is
// done. The render subcommand is kept by reference and must outlive it.
ServeCommand::ServeCommand(CLI::App& app, const CLI::App& render)
    : command_(app.add_subcommand(
          "serve", "a local web page that places the card with live renders")),
      render_(render) {
  command_->add_option(
      "input", options_.input,
      "PNG or JPEG picture (default: the built-in sample card)");
  command_
      ->add_option("--port", options_.port,
                   "port on 127.0.0.1 (default " +
                       std::to_string(kDefaultServePort) + "; 0: a free one)")
      ->check(CLI::Range(0, 65535));
}

bool ServeCommand::parsed() const { return command_->parsed(); }

ServeOptions ServeCommand::options() const {
  ServeOptions options = options_;
  for (const CLI::Option* option : render_.get_options()) {
    // CLI11 returns long names without their dashes, so they are put back here. The list is read
    // at call time and so includes options added to render after construction.
    for (const std::string& name : option->get_lnames()) {
      options.renderOptions.push_back("--" + name);
    }
  }
  return options;
}

int RunServe(const CommonOptions& common, const ServeOptions& options,
             std::ostream& out, std::ostream& err) {
  RendererConfig config;
  config.plugin = PluginPath(common);
  try {
    if (!common.translations.empty()) {
      config.translations =
          standin::LoadTranslations(standin::PathFromUtf8(common.translations));
    }
    config.layer =
        options.input.empty()
            ? pictures::MakeSampleCard()
            : pictures::LoadImage(standin::PathFromUtf8(options.input));
  } catch (const std::exception& e) {
    err << "orvane: " << TerminalText(e.what()) << "\n";
    return kExitInput;
  }
  try {
    Renderer renderer(std::move(config));
    PageInfo info;
    info.renderOptions = options.renderOptions;
    info.globalArguments = GlobalArguments(common);
    info.input = options.input;
    info.maxUploadBytes = kMaxUploadBytes;
    info.maxImageSide = kMaxServedSide;
    info.maxImagePixels = kMaxServedPixels;
    PreviewServer server(renderer, std::move(info));
    const int port = server.Bind(options.port);
    out << "orvane: serving the preview at http://127.0.0.1:" << port
        << "/ (Ctrl-C stops)" << std::endl;
    {
      const StopOnSignal stop(server);
      server.Run();
    }
    out << "orvane: stopped" << std::endl;
    return kExitOk;
  } catch (const std::exception& e) {
    err << "orvane: " << TerminalText(e.what()) << "\n";
    return kExitRefused;
  }
}

}  // namespace orvane::tool
