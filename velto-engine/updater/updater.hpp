// updater.hpp -- the update check and the update installation: asking the product's site for a
// newer release, showing the answer in the update window, and downloading, checking and handing
// over to the installer. Everything the updater needs of the engine comes through
// `UpdaterContext`, so tests run it against a local site. Tasks of the shell's runtime.
//
// Safe forms kept here: only the offer this updater stored from its own last check is installed
// (the request only names it); the installer is copied into a fresh folder only administrators
// can change before it is checked, and run from there; the signer must equal a pinned name; the
// hand-over is started before the engine shuts down; the download's status is checked.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velto-engine/settings/live_settings.hpp"
#include "velto-engine/updater/update_info.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-lib/url/web_links.hpp"
#include "velto-platform/os/http_client.hpp"

namespace velto_engine::updater {

using velto_lib::async::Task;

// What the updater asks of the rest of the engine.
class EngineLink {
  public:
    virtual ~EngineLink() = default;
    virtual Task<void> wait_for_engine_ready() = 0;
    // Makes sure the UI program runs, then shows the built-in window `label` with `data`.
    virtual Task<void> window_activate(std::string label, Json data) = 0;
    // PUT `path` with `data` to the UI program's session; not waited for.
    virtual void push(std::string path, Json data) = 0;
    virtual void request_ui_exit() = 0;
    virtual void stop_socket_server() = 0;
    // Whether a hook was installed.
    virtual bool remove_keyboard_hook() = 0;
    virtual void exit_process() = 0;
};

struct UpdaterContext {
    std::string check_url;                     // the site's address + "/api/check-update-v2"
    std::string site_host;                     // named in the verification failure text
    std::vector<std::string> trusted_signers;  // exact signer names; empty trusts none
    DVVersion running_version;
    velto_lib::url::WebLinks links;  // the release-notes links
    std::shared_ptr<settings::LiveSettings> settings;
    std::shared_ptr<EngineLink> engine;
    std::filesystem::path download_dir;  // the temporary folder's "dravel-update"
    std::string protected_folder_prefix = "dravel-update-";
    velto_os::HttpLimits check_limits{std::chrono::seconds(10), std::chrono::seconds(60)};
    std::chrono::milliseconds connect_limit{10'000};
    std::chrono::milliseconds stall_limit{60'000};
    std::chrono::milliseconds ui_exit_wait{300};
    std::chrono::milliseconds server_stop_wait{200};
    std::chrono::milliseconds exit_wait{200};
};

// The text shown when the installer's signer cannot be trusted.
[[nodiscard]] std::string verification_failure_text(std::string_view site_host);

// The PowerShell command that waits for process `pid` to end and then starts the installer.
[[nodiscard]] std::string installer_command(std::uint32_t pid,
                                            const std::filesystem::path& installer);

class Updater {
  public:
    explicit Updater(UpdaterContext context) : context_(std::move(context)) {}

    // An offer, none when no newer release (with a download address) exists, or the failure.
    Task<std::expected<std::optional<UpdateInfo>, velto_lib::Error>> fetch_update_info(
        UpdateCheckParams params, UpdateCheckMode mode);
    Task<std::expected<void, velto_lib::Error>> check_for_updates(UpdateCheckMode mode);
    Task<void> auto_check();
    [[nodiscard]] Json update_check_payload(const UpdateInfo& info, UpdateCheckMode mode,
                                            UpdateCheckParams params) const;
    Task<void> report_updater_error(std::string message);

    // The InstallUpdate call's parameters; failures are logged and pushed.
    Task<void> install_update(std::vector<Json> params);
    // Only with an error text: on success the process has ended (or, in tests, exit_process
    // returned).
    Task<std::expected<void, std::string>> download_and_install(UpdateInfo info);
    // The download folder and the folders earlier installers ran from.
    Task<void> remove_update_temp_dir();

    // The offer of the last check that found one.
    [[nodiscard]] std::optional<UpdateInfo> stored_offer() const;

  private:
    Task<UpdateCheckParams> read_params();
    [[nodiscard]] std::string release_notes_link(bool is_beta, const DVVersion& target) const;
    void store_offer(std::optional<UpdateInfo> offer);
    std::expected<std::filesystem::path, std::string> check_installer(
        const std::filesystem::path& downloaded, const UpdateInfo& info) const;
    std::expected<std::filesystem::path, std::string> verify_installer(
        const std::filesystem::path& installer, const UpdateInfo& info) const;
    Task<std::expected<void, std::string>> download(const UpdateInfo& info,
                                                    const std::filesystem::path& file);
    void push_progress(std::optional<double> fraction, std::string_view window) const;
    Task<void> graceful_shutdown();

    UpdaterContext context_;
    mutable std::mutex offer_mutex_;
    std::optional<UpdateInfo> offer_;
    std::atomic<bool> install_in_progress_{false};
};

}  // namespace velto_engine::updater
