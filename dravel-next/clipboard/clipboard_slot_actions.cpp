/*
 * Turns the keymap's slot actions into calls of the clipboard service. Copy and cut share
 * copy_into_slot and differ in one flag; both pastes share paste_slot and differ in the service
 * function handed to it. Each helper reads the slot first, so bad parameters end in InvalidParams
 * before the clipboard is touched.
 */
#include "dravel-next/clipboard/clipboard_slot_actions.hpp"

#include <optional>
#include <string>

#include "dravel-next/clipboard/clipboard_service.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::actual_actions {
namespace {

namespace svc = dravel_next::services;
using services::ActionError;

constexpr const char* LOG_TARGET = "dravel_next::actual_actions::multi_clipboard_win";

// The slot must be a JSON string: ["1"] yields "1", while [1] and an empty list yield nullopt.
// Further parameters are ignored.
std::optional<std::string> slot_of(const std::vector<Json>& params) {
    if (params.empty() || !params[0].is_string()) return std::nullopt;
    return params[0].get<std::string>();
}

std::string params_text(const std::vector<Json>& params) {
    return Json(params).dump();
}

Task<ActionResult> copy_into_slot(std::vector<Json> params, bool cut) {
    const char* name = cut ? "clipboard_cut" : "clipboard_copy";
    VLOG_DEBUG(LOG_TARGET, "{} ------------------> {}", name, params_text(params));
    auto slot = slot_of(params);
    if (!slot) co_return std::unexpected(ActionError::InvalidParams);
    // The last argument asks for a restore, so the system clipboard gets its earlier content back
    // once the slot is filled.
    auto copied =
        co_await svc::copy_executor(svc::ClipboardKey::extra(std::move(*slot)), cut, true);
    if (!copied)
        VLOG_WARN(LOG_TARGET, "{} failed, err: {}", name, structs::debug_form(copied.error()));
    // Success even after a failed copy, so a surrounding action_sequence goes on with its next
    // step.
    co_return ActionResult{};
}

using Paste = Task<std::expected<void, structs::ClipboardError>> (*)(std::string);

Task<ActionResult> paste_slot(std::vector<Json> params, const char* name, Paste paste) {
    VLOG_DEBUG(LOG_TARGET, "{} ------------------> {}", name, params_text(params));
    auto slot = slot_of(params);
    if (!slot) co_return std::unexpected(ActionError::InvalidParams);
    if (auto pasted = co_await paste(std::move(*slot)); !pasted)
        VLOG_WARN(LOG_TARGET, "{} failed, err: {}", name, structs::debug_form(pasted.error()));
    co_return ActionResult{};
}

}  // namespace

Task<ActionResult> clipboard_copy(std::vector<Json> params) {
    co_return co_await copy_into_slot(std::move(params), false);
}

Task<ActionResult> clipboard_cut(std::vector<Json> params) {
    co_return co_await copy_into_slot(std::move(params), true);
}

Task<ActionResult> clipboard_paste(std::vector<Json> params) {
    co_return co_await paste_slot(std::move(params), "clipboard_paste", &svc::paste);
}

Task<ActionResult> clipboard_paste_plain_text(std::vector<Json> params) {
    co_return co_await paste_slot(std::move(params), "clipboard_paste_plain_text",
                                  &svc::paste_plain_text);
}

}  // namespace dravel_next::actual_actions
