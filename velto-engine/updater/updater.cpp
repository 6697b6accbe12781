/*
 * Checks the product's site for a newer release, shows it in the update window and, on request,
 * downloads, verifies and starts its installer. A check stores the offer it found;
 * `install_update` accepts only a request that matches this stored offer and then works from the
 * stored copy. `download_and_install` runs strictly in order: clear old files, download, copy to a
 * protected folder, verify, start the installer script, shut down, exit. Blocking work runs
 * through `run_blocking`, and failures travel back as texts that end in the log or in the window.
 */
#include "velto-engine/updater/updater.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "velto-engine/app/update_check_state.hpp"
#include "velto-lib/async/blocking.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/url/app_query.hpp"
#include "velto-platform/os/installer_handover.hpp"
#include "velto-platform/os/sha256.hpp"

namespace velto_engine::updater {
namespace {

namespace fs = std::filesystem;
using velto_lib::Error;
using velto_lib::async::run_blocking;
using velto_lib::updater::format_version;
using velto_lib::url::append_query_pair;

// One operation logs under several of these targets, so a filter on a single target shows only
// part of an update.
constexpr std::string_view LIB_TARGET = "velto_lib::updater";
constexpr std::string_view SERVICE_TARGET = "dravel_next::services::updater";
constexpr std::string_view PLATFORM_TARGET = "dravel_next::services::updater::platform";
constexpr std::string_view EVENTS_TARGET = "dravel_next::velto_events_handler";
constexpr std::string_view SHELL_TARGET = "dravel_next";

constexpr std::string_view INSTALLER_FILE = "DravelSetup.exe";
constexpr std::size_t HASH_BLOCK = 8192;
// 256 KiB between pushes when the server gave no usable size.
constexpr std::uint64_t INDETERMINATE_STEP = 262'144;
// Progress goes to the window at most once per whole percent (with a size) or per
// INDETERMINATE_STEP (without one), and at most once per PROGRESS_INTERVAL, whichever is rarer.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);
constexpr int PROGRESS_LOG_STEP = 10;  // a log line per this many percent
// The check and the download follow at most this many redirects.
constexpr std::uint8_t MAX_REDIRECTS = 5;

// The update page tells network failures by phrases in the text ("error trying to connect",
// "timed out", "network"), so a transport failure says which kind it was before the client's own
// words.
std::string transport_text(const velto_os::OsError& error) {
    switch (velto_os::http_failure(error)) {
        case velto_os::HttpFailure::connect:
            return "error trying to connect: " + error.message;
        case velto_os::HttpFailure::timeout:
            return "operation timed out: " + error.message;
        case velto_os::HttpFailure::transfer:
            return "network error: " + error.message;
        // These kinds get no prefix. `download` handles a stall itself before it calls this
        // function, because it can name the limit.
        case velto_os::HttpFailure::stalled:
        case velto_os::HttpFailure::aborted:
        case velto_os::HttpFailure::redirect:
        case velto_os::HttpFailure::other:
            return error.message;
    }
    return error.message;
}

bool is_success(std::uint32_t status) {
    return status >= 200 && status <= 299;
}

// A missing member, null, or a value of another type all give none. `object` must be a JSON
// object; the callers check that first.
std::optional<std::string> text_member(const Json& object, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// 30000 ms gives "30" and 1500 ms gives "1.5": whole seconds are printed without a fraction.
std::string seconds_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000);
    return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

// Text made only of blanks becomes empty.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The digest of the file, read in blocks; none with the failure's text.
std::expected<std::string, std::string> file_sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot open " + file.string());
    auto hasher = velto_os::Sha256::create();
    if (!hasher) return std::unexpected(hasher.error().message);
    std::string block(HASH_BLOCK, '\0');
    // The last, short read sets the end and fail bits but `gcount` still tells its bytes: a file
    // of 20000 bytes is fed as 8192, 8192 and 3616, and then the loop ends.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // Met when the size is an exact multiple of the block, or zero: the end shows only on a
        // read that brings nothing.
        if (got == 0) break;
        if (auto fed = hasher->update(std::string_view(block.data(), got)); !fed)
            return std::unexpected(fed.error().message);
    }
    // The loop also ends on a read error, which must not pass as the end of the file and give the
    // digest of a part.
    if (in.bad()) return std::unexpected("cannot read " + file.string());
    auto digest = hasher->finish();
    if (!digest) return std::unexpected(digest.error().message);
    // Lower-case hex, because `verify_installer` compares it as text with the offer's hash.
    return velto_os::lower_hex(*digest);
}

using Clock = std::chrono::steady_clock;

// When a download's progress is pushed and logged: a push per whole percent (with a size) or per
// INDETERMINATE_STEP (without one), but never two within PROGRESS_INTERVAL; a log line per
// PROGRESS_LOG_STEP percent. The download's thread only.
class ProgressPacer {
  public:
    // The start counts as the last push, so the first one comes no sooner than PROGRESS_INTERVAL
    // after the response head.
    ProgressPacer(std::optional<std::uint64_t> total, Clock::time_point start)
        : total_(total), last_push_time_(start) {}

    // Whether `downloaded` bytes at `now` are to be pushed; the push then counts as made.
    bool push_due(std::uint64_t downloaded, Clock::time_point now) {
        // With 1,000,000 bytes in total and the last push at 120,000 (12 %), 129,999 is still 12
        // and 130,000 is 13, so only the latter has moved.
        const bool moved = total_ ? percent(downloaded) > percent(last_push_)
                                  : downloaded - last_push_ >= INDETERMINATE_STEP;
        // A refused push changes nothing, so the next piece is still measured against the last
        // push made.
        if (!moved || now - last_push_time_ < PROGRESS_INTERVAL) return false;
        last_push_ = downloaded;
        last_push_time_ = now;
        return true;
    }

    // The step of PROGRESS_LOG_STEP percent that `downloaded` bytes reached first, if any.
    std::optional<std::uint64_t> log_due(std::uint64_t downloaded) {
        if (!total_) return std::nullopt;
        // Integer division rounds down to the step: 37 % gives 3, then 30.
        const std::uint64_t step = percent(downloaded) / PROGRESS_LOG_STEP * PROGRESS_LOG_STEP;
        // 0 and 100 are not logged here, and a jump logs only the step reached: from 8 % straight
        // to 35 % gives one line, for 30.
        if (step <= last_logged_ || step >= 100) return std::nullopt;
        last_logged_ = step;
        return step;
    }

  private:
    // Needs `total_` to be set. A zero total counts as complete instead of dividing by zero, and
    // bytes beyond the total are capped so the result stays within 100.
    [[nodiscard]] std::uint64_t percent(std::uint64_t bytes) const {
        return *total_ == 0 ? 100 : std::min<std::uint64_t>(bytes, *total_) * 100 / *total_;
    }

    std::optional<std::uint64_t> total_;
    std::uint64_t last_push_ = 0;
    Clock::time_point last_push_time_;
    std::uint64_t last_logged_ = 0;
};

}  // namespace

// The user is sent to the site with this text; the precise cause goes only to the log.
std::string verification_failure_text(std::string_view site_host) {
    return "更新验证失败,请前往 " + std::string(site_host) + " 手动下载";
}

std::string installer_command(std::uint32_t pid, const fs::path& installer) {
    std::string path = installer.string();
    std::string quoted;
    // Inside a single-quoted PowerShell string a quote is written twice: C:\It's\a.exe becomes
    // C:\It''s\a.exe. A lone quote would end the string early and break the command.
    for (const char c : path) {
        quoted.push_back(c);
        if (c == '\'') quoted.push_back('\'');
    }
    // The script first waits for the process `pid` to end, so the installer does not run beside
    // it. SilentlyContinue covers a process that has already gone, for which Wait-Process would
    // report an error.
    return fmt::format(
        "Wait-Process -Id {} -ErrorAction SilentlyContinue; Start-Process -FilePath '{}' "
        "-ArgumentList '/VERYSILENT','/NORESTART','/NOCANCEL','/AUTOLAUNCH'",
        pid, quoted);
}

// --- the check ---------------------------------------------------------------------------------

Task<UpdateCheckParams> Updater::read_params() {
    // Read afresh on each call, so a change of channel in the settings takes effect at the next
    // step that asks.
    auto settings = co_await context_.settings->read();
    co_return UpdateCheckParams{.is_beta = settings->general.is_check_beta_update};
}

// For an offer `target` is the new version; when nothing newer exists `check_for_updates` passes
// the running version, so the link then leads to its notes.
std::string Updater::release_notes_link(bool is_beta, const DVVersion& target) const {
    const std::string& base =
        is_beta ? context_.links.release_notes_beta : context_.links.release_notes_stable;
    std::string link = velto_lib::url::with_app_query(base, context_.running_version);
    link = append_query_pair(link, "os", "win");
    return append_query_pair(link, "target_version", format_version(target));
}

Json Updater::update_check_payload(const UpdateInfo& info, UpdateCheckMode mode,
                                   UpdateCheckParams params) const {
    const bool available_only = mode == UpdateCheckMode::AvailableOnly;
    std::string link = release_notes_link(params.is_beta, info.version);
    // The mode is told twice, in the link for the notes page and as a boolean in the form for the
    // window.
    if (available_only) link = append_query_pair(link, "available_only", "1");
    Json form = Json::object();
    form["release_notes_url"] = link;
    form["update_info"] = update_info_to_json(info);
    form["check_mode"] = std::string(mode_name(mode));
    form["available_only"] = available_only;
    return form;
}

// Three outcomes: an error when the request or its answer is unusable, none when there is nothing
// to offer, or the release. Callers must test the outer result before the inner one.
Task<std::expected<std::optional<UpdateInfo>, Error>> Updater::fetch_update_info(
    UpdateCheckParams params, UpdateCheckMode mode) {
    std::string url = append_query_pair(context_.check_url, "os", "win");
    url = append_query_pair(url, "edition", params.is_beta ? "beta" : "stable");
    url = append_query_pair(url, "available_only",
                            mode == UpdateCheckMode::AvailableOnly ? "true" : "false");
    VLOG_DEBUG(LIB_TARGET, "checking for updates at: {}", url);
    velto_os::HttpRequest request;
    request.url = url;
    request.limits = context_.check_limits;
    request.max_redirects = MAX_REDIRECTS;
    // GCC 12 destroys temporaries of a co_await expression twice: every awaited task is a
    // named local first.
    auto sending = run_blocking([request] { return velto_os::http_send(request); });
    // The HTTP call blocks, so it runs through `run_blocking` on its own copy of the request while
    // this task is suspended.
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::unexpected(Error(transport_text(answer.error())));
    if (answer->url != url) VLOG_INFO(LIB_TARGET, "update check redirected to: {}", answer->url);
    if (!is_success(answer->status))
        co_return std::unexpected(
            Error("update check failed with status: " + status_text(answer->status)));
    auto body = velto_lib::json::parse_json(answer->body);
    if (!body)
        co_return std::unexpected(Error("error decoding response body: " + body.error().text()));

    const Json& value = *body;
    // `find` is asked only of an object; for anything else the end iterator stands in, and the
    // tests below stop before it is read.
    const auto code = value.is_object() ? value.find("resultCode") : value.end();
    // Only an integer 0 counts as success; "0" as text, 0.0 and a missing code are all refused.
    const bool result_ok = value.is_object() && code != value.end() &&
                           (code->is_number_unsigned() || code->is_number_integer()) &&
                           code->get<std::int64_t>() == 0;
    if (!result_ok) {
        VLOG_ERROR(LIB_TARGET, "check updates got error response: {}", value.dump());
        co_return std::unexpected(Error("check updates API returned error"));
    }
    // A successful answer without `content` or `data` means no update is on offer, not a failure.
    const auto content = value.find("content");
    if (content == value.end() || !content->is_object()) co_return std::nullopt;
    const auto data_member = content->find("data");
    if (data_member == content->end() || data_member->is_null()) co_return std::nullopt;
    const Json& data = *data_member;
    // A `data` that is not an object ends in the same error as one without a version text.
    const auto version_text = data.is_object() ? text_member(data, "version") : std::nullopt;
    if (!version_text) co_return std::unexpected(Error("version not found in response"));
    const auto version = velto_lib::updater::parse_version(*version_text);
    if (!version) co_return std::unexpected(Error("invalid version string: " + *version_text));
    // Strictly newer: the running version itself or an older one gives none.
    if (!(*version > context_.running_version)) co_return std::nullopt;

    std::optional<std::string> download_url;
    std::optional<std::string> md5;
    if (const auto package = data.find("update_package");
        package != data.end() && package->is_object()) {
        download_url = text_member(*package, "url");
        md5 = text_member(*package, "md5");
    }
    // Keeps the rule that an offer has a download address. A newer release without one is logged
    // and then treated as no update.
    if (!download_url || download_url->empty()) {
        VLOG_WARN(LIB_TARGET, "update target has no update_package.url: {}", data.dump());
        co_return std::nullopt;
    }
    co_return UpdateInfo{
        .version = *version,
        .download_url = *download_url,
        .package_md5 = md5,
        .release_notes_url = text_member(data, "release_notes_url"),
        .sha256_hash = text_member(data, "sha256_hash"),
        .eddsa_signature = text_member(data, "eddsa_signature"),
    };
}

// Passing none clears the offer, after which `install_update` refuses requests until another is
// stored.
void Updater::store_offer(std::optional<UpdateInfo> offer) {
    std::lock_guard lock(offer_mutex_);
    offer_ = std::move(offer);
}

// Hands out a copy, so the caller can compare and use it after the lock is gone.
std::optional<UpdateInfo> Updater::stored_offer() const {
    std::lock_guard lock(offer_mutex_);
    return offer_;
}

// The check the user sees: the window opens in its checking state first, then receives either the
// result or the error. `auto_check` in contrast stays silent unless it finds a release.
Task<std::expected<void, Error>> Updater::check_for_updates(UpdateCheckMode mode) {
    VLOG_DEBUG(SERVICE_TARGET, "check_for_updates 0, mode -> {}", mode_name(mode));
    const UpdateCheckParams first = co_await read_params();
    // Kept for the final push, so the result goes to the window that was opened here.
    const std::string window(update_window(first.is_beta));
    // Recorded before the window opens, so the shared state already says checking when it appears.
    app::set_update_check_result(Json{{"is_checking", true}});
    VLOG_DEBUG(SERVICE_TARGET, "going to open window -> {}", window);
    Json checking = Json{{"is_checking", true}};
    auto shown = context_.engine->window_activate(window, std::move(checking));
    co_await std::move(shown);

    // Read again because the setting may have changed while the window was being opened.
    const UpdateCheckParams params = co_await read_params();
    auto found = co_await fetch_update_info(params, mode);
    // An offer stored by an earlier check is left in place when this one fails.
    if (!found) {
        // The window would otherwise show "checking" for ever.
        auto reported = report_updater_error(found.error().message);
        co_await std::move(reported);
        co_return std::unexpected(std::move(found.error()));
    }
    Json form = Json::object();
    if (!*found) {
        VLOG_INFO(SERVICE_TARGET, "current app version is the latest");
        form["release_notes_url"] = release_notes_link(params.is_beta, context_.running_version);
        form["is_latest"] = true;
        form["current_version"] = format_version(context_.running_version);
        // Without this an offer from an earlier check could still be installed after the window
        // has said the app is current.
        store_offer(std::nullopt);
    } else {
        VLOG_INFO(SERVICE_TARGET, "update available: {}", format_version((*found)->version));
        form = update_check_payload(**found, mode, params);
        // Stored before the push below, so an install request sent in answer to it finds the
        // offer.
        store_offer(**found);
    }
    app::set_update_check_result(form);
    // Added after the form was recorded: the name only directs the push and is not part of the
    // shared check result.
    form["window"] = window;
    context_.engine->push("/vlf/updater/check-result", std::move(form));
    co_return std::expected<void, Error>{};
}

Task<void> Updater::auto_check() {
    VLOG_DEBUG(SHELL_TARGET, "dvn 301.0");
    VLOG_DEBUG(SERVICE_TARGET, "auto_check 0");
    // The check may open a window, so it waits for the engine first.
    auto ready = context_.engine->wait_for_engine_ready();
    co_await std::move(ready);
    VLOG_DEBUG(SERVICE_TARGET, "auto_check 0.1");
    bool enabled = false;
    {
        // The inner scope releases the settings guard before `read_params` asks for one of its own
        // and before the network request.
        auto settings = co_await context_.settings->read();
        enabled = settings->general.is_auto_check_updates;
    }
    if (!enabled) {
        VLOG_DEBUG(SERVICE_TARGET, "auto_check skip");
    } else {
        const UpdateCheckParams params = co_await read_params();
        auto found = co_await fetch_update_info(params, UpdateCheckMode::Auto);
        // Only logged: the user did not ask for this check, so no window shows its failure.
        if (!found) {
            VLOG_ERROR(SHELL_TARGET, "auto_check got error -> {}", found.error().message);
        } else if (!*found) {
            VLOG_INFO(LIB_TARGET, "current app version is the latest");
        } else {
            const std::string version = format_version((*found)->version);
            VLOG_INFO(LIB_TARGET, "update available: {}", version);
            VLOG_INFO(PLATFORM_TARGET, "update available: {}", version);
            // What the window offers must be installable, so the offer is kept here too.
            store_offer(**found);
            // The request may have taken a while; the window and the link follow the channel
            // chosen now.
            const UpdateCheckParams again = co_await read_params();
            Json form = update_check_payload(**found, UpdateCheckMode::Auto, again);
            const std::string window(update_window(again.is_beta));
            auto shown = context_.engine->window_activate(window, std::move(form));
            co_await std::move(shown);
            VLOG_DEBUG(LIB_TARGET, "user chose to remind later");
        }
    }
    VLOG_DEBUG(SHELL_TARGET, "dvn 301.2");
}

// The error goes to the window of the channel set at this moment, as a push that this task does
// not wait for.
Task<void> Updater::report_updater_error(std::string message) {
    const UpdateCheckParams params = co_await read_params();
    Json data = Json::object();
    data["message"] = std::move(message);
    data["window"] = std::string(update_window(params.is_beta));
    context_.engine->push("/vlf/updater/error", std::move(data));
}

// --- the installation --------------------------------------------------------------------------

Task<void> Updater::install_update(std::vector<Json> params) {
    // The first element of `params` is the release to install; further ones are not looked at.
    if (params.empty()) {
        const std::string text = "InstallUpdate missing update_info param";
        VLOG_ERROR(EVENTS_TARGET, "{}", text);
        auto reported = report_updater_error(text);
        co_await std::move(reported);
        co_return;
    }
    auto requested = read_update_info(params.front());
    std::string refused;
    if (!requested) {
        refused = "InstallUpdate invalid update_info: " + requested.error().message;
    } else {
        // The request only names the release; where it comes from and its digest are the
        // offer this updater stored from its own check.
        const auto offer = stored_offer();
        // Version and address must both match the stored offer. This also refuses a request from a
        // window opened before a later check replaced or cleared the offer.
        if (!offer || offer->version != requested->version ||
            offer->download_url != requested->download_url) {
            refused = "InstallUpdate invalid update_info: not the update offered by the last check";
        } else {
            *requested = *offer;
        }
    }
    if (!refused.empty()) {
        VLOG_ERROR(EVENTS_TARGET, "{}", refused);
        auto reported = report_updater_error(refused);
        co_await std::move(reported);
        co_return;
    }
    bool idle = false;
    // The exchange tests and sets in one step, so of two requests arriving together only one goes
    // on. The other reports no error to the window, because the first installation is still
    // showing its progress there.
    if (!install_in_progress_.compare_exchange_strong(idle, true)) {
        VLOG_WARN(SERVICE_TARGET,
                  "install_update: install already in progress, ignoring duplicate request");
        co_return;
    }
    auto installing = download_and_install(std::move(*requested));
    auto installed = co_await std::move(installing);
    // Cleared after a failure as well, so the user can try again.
    install_in_progress_.store(false);
    if (!installed) {
        VLOG_ERROR(EVENTS_TARGET, "InstallUpdate error -> {}", installed.error());
        auto reported = report_updater_error(installed.error());
        co_await std::move(reported);
    }
}

// The download's log holds its start, each PROGRESS_LOG_STEP percent and its end; the pushes
// are not logged.
void Updater::push_progress(std::optional<double> fraction, std::string_view window) const {
    Json data = Json::object();
    // JSON has no NaN or infinity, so those become null, the same value that stands for an unknown
    // size.
    data["progress"] = fraction && std::isfinite(*fraction) ? Json(*fraction) : Json(nullptr);
    data["window"] = std::string(window);
    context_.engine->push("/vlf/updater/download-progress", std::move(data));
}

// Clean-up that does not stop an installation: file errors are ignored and a failure to remove old
// installer folders is only logged.
Task<void> Updater::remove_update_temp_dir() {
    const fs::path folder = context_.download_dir;
    const std::string prefix = context_.protected_folder_prefix;
    auto removing = run_blocking([folder, prefix] {
        std::error_code ec;
        // The `error_code` forms do not throw, and an unset folder is skipped.
        if (!folder.empty() && fs::exists(folder, ec)) fs::remove_all(folder, ec);
        // The folders the last installers ran from; a new one is made for every installation.
        auto removed = velto_os::remove_protected_folders(prefix);
        if (!removed) {
            VLOG_ERROR(PLATFORM_TARGET, "removing the old installer folders failed: {}",
                       removed.error().message);
        } else if (*removed > 0) {
            VLOG_DEBUG(PLATFORM_TARGET, "removed {} old installer folder(s)", *removed);
        }
        return 0;
    });
    co_await std::move(removing);
}

Task<std::expected<void, std::string>> Updater::download(const UpdateInfo& info,
                                                         const fs::path& file) {
    // The window is read once per download: the pieces arrive on the download's own thread.
    const UpdateCheckParams params = co_await read_params();
    const std::string window(update_window(params.is_beta));
    velto_os::HttpRequest request;
    request.url = info.download_url;
    // No limit is set here for the whole transfer: a large file may take long as long as pieces
    // keep coming within the stall limit.
    request.limits.connect = context_.connect_limit;
    request.max_redirects = MAX_REDIRECTS;
    const auto stall = context_.stall_limit;
    // Captured as a raw pointer, so the updater has to stay alive until the awaited download ends.
    const Updater* self = this;
    auto downloading = run_blocking([self, request, stall, file,
                                     window]() -> std::expected<void, std::string> {
        std::ofstream out;
        std::optional<std::uint64_t> total;
        std::uint64_t downloaded = 0;
        std::optional<ProgressPacer> pacer;
        // Set by the handlers just before they return false; it carries the real reason past the
        // error the aborted stream then reports.
        std::string failure;
        velto_os::HttpStreamHandler handler;
        handler.on_head = [&](const velto_os::HttpHead& head) {
            if (!is_success(head.status)) {
                failure = "download failed with status: " + status_text(head.status);
                return false;
            }
            if (auto length = velto_os::header_value(head.headers, "Content-Length")) {
                std::uint64_t value = 0;
                const auto [end, ec] =
                    std::from_chars(length->data(), length->data() + length->size(), value);
                // The whole field must be a number above zero. "123abc", "0" or an overflowing
                // value leaves the size unknown, and progress then goes by bytes.
                if (ec == std::errc() && end == length->data() + length->size() && value > 0)
                    total = value;
            }
            if (head.url != request.url)
                VLOG_INFO(LIB_TARGET, "download redirected to: {}", head.url);
            if (total) {
                VLOG_INFO(LIB_TARGET, "download started: {} bytes", *total);
            } else {
                VLOG_INFO(LIB_TARGET, "download started: size unknown");
            }
            // Made here because the size is known only now; the body handler uses it without a
            // test and relies on the head coming first.
            pacer.emplace(total, Clock::now());
            // Opened only after a success status, so the body of an error page is not written as
            // an installer.
            out.open(file, std::ios::binary | std::ios::trunc);
            if (!out) {
                failure = "cannot create " + file.string();
                return false;
            }
            return true;
        };
        handler.on_body_piece = [&](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (!out) {
                failure = "cannot write " + file.string();
                return false;
            }
            downloaded += piece.size();
            // Logging and pushing keep separate state in the pacer, so a push held back by the
            // interval does not hold back a log line.
            if (auto step = pacer->log_due(downloaded))
                VLOG_INFO(LIB_TARGET, "download progress: {}%", *step);
            if (pacer->push_due(downloaded, Clock::now()))
                self->push_progress(total ? std::optional<double>(static_cast<double>(downloaded) /
                                                                  static_cast<double>(*total))
                                          : std::nullopt,
                                    window);
            return true;
        };
        auto streamed = velto_os::http_stream(request, stall, handler);
        if (!streamed) {
            // Asked first: a stop made by a handler also comes back as a stream error, whose text
            // would hide the cause.
            if (!failure.empty()) return std::unexpected(failure);
            if (velto_os::http_failure(streamed.error()) == velto_os::HttpFailure::stalled)
                return std::unexpected("download stalled: no chunk received within " +
                                       seconds_text(stall) + "s");
            return std::unexpected(transport_text(streamed.error()));
        }
        // WinHTTP (under Wine at least) ends a body cut short without an error.
        if (total && downloaded != *total)
            return std::unexpected(fmt::format(
                "network error: the connection closed after {} of {} bytes", downloaded, *total));
        // Bypasses the pacer, which could hold back the last step; the window thus reaches 1.0
        // when the size is known.
        self->push_progress(total ? std::optional<double>(1.0) : std::nullopt, window);
        // Buffered bytes may reach the disk only now, so a full disk can show up here first; the
        // test after closing catches it.
        out.flush();
        out.close();
        if (!out) return std::unexpected("cannot write " + file.string());
        return {};
    });
    co_return co_await std::move(downloading);
}

// Blocks, so `download_and_install` calls it through `run_blocking`. On success the returned path
// is the copy inside the new folder, not the downloaded file.
std::expected<fs::path, std::string> Updater::check_installer(const fs::path& downloaded,
                                                              const UpdateInfo& info) const {
    // Checked and run from a folder the signed-in user cannot change, so the file checked is the
    // file that runs. A copy, not a move: a moved file would keep the access list of the
    // download folder. The download then goes, so one installer stays on disk.
    auto folder = velto_os::create_protected_folder(context_.protected_folder_prefix);
    if (!folder) return std::unexpected(folder.error().message);
    const fs::path installer = *folder / INSTALLER_FILE;
    std::error_code copy_error;
    fs::copy_file(downloaded, installer, fs::copy_options::overwrite_existing, copy_error);
    // Failing to delete the download or a refused copy does not change the verdict.
    std::error_code ignored;
    fs::remove(downloaded, ignored);
    // Begins as the copy's failure and is replaced by the verification result once the copy has
    // succeeded, so either failure leads to the removal below.
    std::expected<fs::path, std::string> checked = std::unexpected(copy_error.message());
    if (!copy_error) checked = verify_installer(installer, info);
    if (!checked) fs::remove_all(*folder, ignored);  // a refused installer is not kept
    return checked;
}

// A digest is compared only when the offer has one; the signature and its publisher are checked in
// every case. Both must pass before the path is returned.
std::expected<fs::path, std::string> Updater::verify_installer(const fs::path& installer,
                                                               const UpdateInfo& info) const {
    if (info.sha256_hash) {
        auto digest = file_sha256(installer);
        if (!digest) return std::unexpected(digest.error());
        if (*digest != *info.sha256_hash)
            return std::unexpected(
                fmt::format("hash mismatch: expected {}, got {}", *info.sha256_hash, *digest));
        VLOG_DEBUG(LIB_TARGET, "hash verification passed");
    }

    const std::string path = installer.string();
    VLOG_DEBUG(PLATFORM_TARGET, "verify_installer_signature: {}", path);
    auto signer = velto_os::program_signer(installer);
    std::string pin_error;
    std::string name;
    // A `trust_status` means Windows rejected the signature itself; its code goes to the log in
    // hex. Other failures to find the signer are handled with the publisher check below.
    if (!signer && signer.error().trust_status) {
        VLOG_ERROR(PLATFORM_TARGET, "WinVerifyTrust failed for {} with status: 0x{:08X}", path,
                   *signer.error().trust_status);
        return std::unexpected(verification_failure_text(context_.site_host));
    }
    if (!signer) {
        pin_error = signer.error().step_error;
    } else {
        name = trimmed(*signer);
        bool trusted = false;
        // The trimmed name must equal a pinned one in full: a name that merely begins with it is
        // refused, and an empty list refuses everybody.
        for (const auto& pinned : context_.trusted_signers) trusted = trusted || name == pinned;
        if (!trusted) pin_error = "publisher CN does not match any trusted prefix: " + name;
    }
    // A signer that could not be read and a publisher that is not pinned end alike: the detail is
    // logged, the user gets the general text.
    if (!pin_error.empty()) {
        VLOG_ERROR(PLATFORM_TARGET, "publisher pin failed for {}: {}", path, pin_error);
        return std::unexpected(verification_failure_text(context_.site_host));
    }
    VLOG_INFO(PLATFORM_TARGET, "signature verification passed for {} (publisher: {})", path, name);
    return installer;
}

// The order matters: the UI program is asked to exit while the socket server still runs, then the
// server stops, then the keyboard hook goes. The waits are fixed times; nothing confirms that a
// step has finished.
Task<void> Updater::graceful_shutdown() {
    VLOG_DEBUG(PLATFORM_TARGET, "graceful_shutdown: asking the UI program to exit");
    context_.engine->request_ui_exit();
    co_await velto_lib::async::sleep_for(context_.ui_exit_wait);
    VLOG_DEBUG(PLATFORM_TARGET, "graceful_shutdown: stopping socket server");
    context_.engine->stop_socket_server();
    co_await velto_lib::async::sleep_for(context_.server_stop_wait);
    VLOG_DEBUG(PLATFORM_TARGET, "graceful_shutdown: removing keyboard hook");
    if (context_.engine->remove_keyboard_hook())
        VLOG_INFO(PLATFORM_TARGET, "keyboard hook removed successfully");
}

// Every failure up to the start of the script returns a text with the engine still running. Once
// `graceful_shutdown` begins there is no way back, and the process is told to exit.
Task<std::expected<void, std::string>> Updater::download_and_install(UpdateInfo info) {
    if (info.download_url.empty()) co_return std::unexpected("download_url is empty");
    VLOG_INFO(LIB_TARGET, "downloading update from: {}", info.download_url);
    // Cleared before the folder is made again, so nothing from an earlier attempt is mixed with
    // this download.
    co_await remove_update_temp_dir();
    const fs::path folder = context_.download_dir;
    auto creating = run_blocking([folder]() -> std::expected<void, std::string> {
        std::error_code ec;
        // An existing folder is no error here, so a clean-up that failed to remove it does not
        // stop the download.
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(ec.message());
        return {};
    });
    auto created = co_await std::move(creating);
    if (!created) co_return std::unexpected(created.error());
    // A fixed name, whatever the download address ends in.
    const fs::path file = folder / INSTALLER_FILE;
    auto downloading = download(info, file);
    auto downloaded = co_await std::move(downloading);
    if (!downloaded) co_return std::unexpected(downloaded.error());
    VLOG_INFO(LIB_TARGET, "download complete: {}", file.string());

    const Updater* self = this;
    // The path and the release are captured by value for the other thread; only the updater itself
    // is shared.
    auto checking = run_blocking([self, file, info] { return self->check_installer(file, info); });
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(checked.error());

    // The hand-over starts before anything shuts down, so a failed start leaves the engine
    // working and the error shown.
    VLOG_INFO(PLATFORM_TARGET, "executing installer: {}", checked->string());
    // The id is this process's own, so the script holds the installer back until the exit below.
    const std::string command = installer_command(velto_os::current_process_id(), *checked);
    auto powershell = velto_os::system_program("WindowsPowerShell\\v1.0\\powershell.exe");
    if (!powershell) co_return std::unexpected(powershell.error().message);
    // The script is a single argument after -Command, so its spaces and semicolon reach PowerShell
    // in one piece.
    const std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-WindowStyle",
                                           "Hidden",     "-Command",        command};
    if (auto started = velto_os::start_hidden_program(*powershell, args); !started)
        co_return std::unexpected(started.error().message);
    co_await graceful_shutdown();
    co_await velto_lib::async::sleep_for(context_.exit_wait);
    // This is what releases Wait-Process in the started script; while the process lives the
    // installer does not start.
    context_.engine->exit_process();
    co_return std::expected<void, std::string>{};
}

}  // namespace velto_engine::updater
