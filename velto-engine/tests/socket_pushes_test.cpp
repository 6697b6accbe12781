// The bodies of the engine's pushes and toasts: members, their order, nulls and defaults.
#include <gtest/gtest.h>

#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-engine/ui/toast.hpp"

namespace velto_engine::socket_server::built_in_request {
namespace {

namespace ev = event_emitter;

// The bodies are compared as dumped text, so a member that moves fails the test just as a wrong
// value does. A missing label and a missing screen rectangle have to appear as null, not be left
// out.
TEST(Pushes, ProgressBodyKeepsItsMemberOrderAndWritesMissingPartsAsNull) {
    ev::KeySequenceProgress progress;
    progress.matched = {"caps-g"};
    progress.candidates = {{"caps-g", std::nullopt, true}, {"h", std::string("Left"), false}};
    progress.outcome = ev::InFlight{};
    progress.timeout_active = true;
    // The first rectangle comes out as container_rect and the absent second one as screen_rect.
    // Coordinates are written as floating point, so -1920 becomes -1920.0.
    ForegroundGeometry geometry{Rect{-1920, 0, 800.5, 600}, std::nullopt, 1000};
    // The last two arguments, 0 and 42, come out as emit_seq and emit_epoch.
    EXPECT_EQ(
        key_sequence_progress_data(progress, geometry, 0, 42).dump(),
        R"({"window":"Hud","matched":["caps-g"],"candidates":[)"
        R"({"segment":"caps-g","label":null,"is_prefix":true},)"
        R"({"segment":"h","label":"Left","is_prefix":false}],)"
        R"("outcome":"InFlight","timeout_active":true,)"
        R"("container_rect":{"origin":{"x":-1920.0,"y":0.0},"size":{"width":800.5,"height":600.0}},)"
        R"("screen_rect":null,"timeout_ms":1000,"emit_seq":0,"emit_epoch":42})");
}

TEST(Pushes, OutcomesAreWrittenAsTheirVariants) {
    ev::KeySequenceProgress progress;
    // A variant without fields is written as a bare string. One with fields becomes an object
    // whose single member is named after the variant.
    const std::pair<ev::KeySequenceOutcome, std::string> cases[] = {
        {ev::InFlight{}, R"("InFlight")"},
        {ev::Completed{"send_keys"}, R"({"Completed":{"leaf_action_type":"send_keys"}})"},
        {ev::Aborted{ev::AbortReason::Mismatch}, R"({"Aborted":{"reason":"Mismatch"}})"},
        {ev::Aborted{ev::AbortReason::Expired}, R"({"Aborted":{"reason":"Expired"}})"},
    };
    for (const auto& [outcome, text] : cases) {
        progress.outcome = outcome;
        // Only the outcome is looked at here, so an empty geometry will do.
        EXPECT_EQ(key_sequence_progress_data(progress, {}, 1, 2)["outcome"].dump(), text);
    }
}

TEST(Pushes, LayerBodyAndTheGeometryWithoutAForegroundWindow) {
    EXPECT_EQ(layer_changed_data({"nav", "base"}, "Navigation").dump(),
              R"({"window":"Preferences","stack":["nav","base"],"active_name":"Navigation"})");
    // The timeout passed in is handed through unchanged, next to whatever the desktop reports.
    const ForegroundGeometry geometry = snapshot_foreground_geometry(750);
#ifndef _WIN32
    // The simulated desktop starts with no window in the foreground (a Windows desktop has one).
    EXPECT_FALSE(geometry.window);
    EXPECT_FALSE(geometry.monitor);
#endif
    EXPECT_EQ(geometry.timeout_ms, 750u);
    // The epoch has to stay the same from one call to the next.
    EXPECT_EQ(progress_emit_epoch(), progress_emit_epoch());
}

TEST(Toasts, RequestBodyHasItsDefaultsAndOrder) {
    // Without a duration the body says 3500, and the missing rectangle stays in it as null.
    EXPECT_EQ(
        ui::toast::toast_request_data("Saved", std::nullopt, std::nullopt).dump(),
        R"({"window":"Toast","data":{"message":"Saved","duration":3500,"container_rect":null}})");
    EXPECT_EQ(
        ui::toast::toast_request_data("Hi", 1500, Rect{1, 2, 3, 4}).dump(),
        R"({"window":"Toast","data":{"message":"Hi","duration":1500,)"
        R"("container_rect":{"origin":{"x":1.0,"y":2.0},"size":{"width":3.0,"height":4.0}}}})");
    EXPECT_EQ(ui::toast::name(ui::toast::AlertType::warning), "warning");
}

}  // namespace
}  // namespace velto_engine::socket_server::built_in_request
