// The clipboard service and the slot actions on the simulated desktop, with a foreground program
// that answers the copy and paste chords.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "action_sim_support.hpp"
#include "dravel-next/clipboard/clipboard_reader.hpp"
#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace dravel_next::testing {
namespace {

using services::ClipboardKey;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;
using velto_os::KeyStroke;
using namespace std::chrono_literals;

// Log target under which the tests below capture the slot actions' warnings. They match it with
// ElementsAre, so a second warning or a missing one fails as surely as a wrong text.
constexpr const char* ACTIONS = "dravel_next::actual_actions::multi_clipboard_win";
constexpr std::uint16_t vk_shift = 0x10;
constexpr std::uint16_t vk_control = 0x11;
constexpr std::uint16_t vk_insert = 0x2D;
constexpr std::uint16_t vk_x = 'X';

// The strokes of a chord as (vk, up) pairs, with the modifier enclosing the key: chord(vk_control,
// vk_insert) gives 0x11 down, 0x2D down, 0x2D up, 0x11 up. The tests compare whole vectors, so a
// stroke that is extra, missing or out of order fails, including a modifier that was never
// released.
std::vector<KeyStroke> chord(std::uint16_t modifier, std::uint16_t key) {
    return {{modifier, false}, {key, false}, {key, true}, {modifier, true}};
}

// The member order matters. The editor keeps a reference to the desktop inside sim, so it is built
// after sim and destroyed before it, and html must have its value before selection uses it as a
// key.
struct ClipboardActions : ::testing::Test {
    ActionSim sim;
    SimEditor editor{sim.desk};
    const std::uint32_t html = sim.html_format();
    const ClipboardFormats before{{velto_os::CLIPBOARD_UNICODETEXT, unicode_text("before")}};
    const ClipboardFormats selection{{velto_os::CLIPBOARD_UNICODETEXT, unicode_text("hello")},
                                     {html, bytes_of("<b>hello</b>")}};

    void SetUp() override {
        // Returns only once the service has filed "before", so every test starts with the
        // clipboard and the system entry agreeing. Without that wait, a late snapshot of "before"
        // could be mistaken for the answer to a copy chord.
        sim.other_program_copies(before);
        (void)sim.take_keys();
    }
};

TEST_F(ClipboardActions, CopyStoresEveryFormatInTheSlotAndGivesTheSystemItsContentBack) {
    // The plain copy goes first so that selection_cut() can be seen false before the cut makes it
    // true. The selection is set again in each round because a cut clears it.
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        editor.select(selection);
        ASSERT_TRUE(sim.dispatch(cut ? "clipboard_cut" : "clipboard_copy", R"(["1"])"));
        EXPECT_EQ(sim.entry(ClipboardKey::extra("1")), selection);
        EXPECT_EQ(sim.desk.clipboard().contents(), before);
        // The selection did pass through the clipboard on its way to the slot. This checks that it
        // was not also filed as the system's own content, which later actions restore from.
        EXPECT_EQ(sim.entry(ClipboardKey::system()), before);
        EXPECT_EQ(sim.take_keys(), chord(vk_control, cut ? vk_x : vk_insert));
        EXPECT_EQ(editor.selection_cut(), cut);
    }
}

// What the clipboard held before the engine started was never filed by the clipboard task: the
// first slot action still gives it back, text, a list of files and an image alike.
TEST_F(ClipboardActions, SlotActionsGiveBackWhatTheClipboardHeldBeforeTheEngineStarted) {
    constexpr std::uint32_t cf_hdrop = 15;
    // The file list has NULs inside it, so its length is given: 8 characters and a NUL, 8 more and
    // a NUL, then the closing NUL, 19 in all. Built from the bare literal, the view would end at
    // the first NUL, after 8 characters.
    const ClipboardFormats held{
        {velto_os::CLIPBOARD_UNICODETEXT, unicode_text("held")},
        {velto_os::CLIPBOARD_DIB, bytes_of("BM image bits")},
        {cf_hdrop, bytes_of(std::string_view("C:\\a.txt\0C:\\b.png\0\0", 19))},
        {html, bytes_of("<i>held</i>")}};
    // One set of expectations serves all four actions: the copies fill slot 1 with the selection
    // and the pastes leave the same selection in it.
    for (const char* action :
         {"clipboard_copy", "clipboard_cut", "clipboard_paste", "clipboard_paste_plain"}) {
        SCOPED_TRACE(action);
        sim.other_program_copies(held);
        // As at the engine's start: the store knows nothing of what the clipboard holds.
        sim.run([]() -> velto_lib::async::Task<void> {
            // Clearing works only after other_program_copies has returned, because by then the
            // service has filed the held content; cleared earlier, the entry would come back. The
            // slot is put in afterwards, since this empties the slots too.
            auto store = co_await services::clipboard_store().write();
            store->entries.clear();
        }());
        sim.put_entry(ClipboardKey::extra("1"), selection);
        editor.select(selection);
        ASSERT_TRUE(sim.dispatch(action, R"(["1"])"));
        EXPECT_EQ(sim.entry(ClipboardKey::extra("1")), selection);
        EXPECT_EQ(sim.desk.clipboard().contents(), held);
        // A lock left on would make the following paste answer ClipboardInUse, as the busy cases
        // further down show.
        EXPECT_EQ(services::storing_lock.load(), 0);
    }
}

TEST_F(ClipboardActions, PasteWritesTheSlotSendsShiftInsertAndRestores) {
    sim.put_entry(ClipboardKey::extra("1"), selection);
    ASSERT_TRUE(sim.dispatch("clipboard_paste", R"(["1"])"));
    // The editor reads the clipboard when the chord reaches it, so "hello" here proves that the
    // slot was written before the keys were sent and that the restore waited until the program had
    // pasted.
    EXPECT_THAT(editor.pasted(), ElementsAre("hello"));
    EXPECT_EQ(sim.take_keys(), chord(vk_shift, vk_insert));
    EXPECT_EQ(sim.desk.clipboard().contents(), before);
    EXPECT_EQ(services::storing_lock.load(), 0);
    // The slot outlives the paste, and the system's own entry did not take in our write.
    EXPECT_EQ(sim.entry(ClipboardKey::extra("1")), selection);
    EXPECT_EQ(sim.entry(ClipboardKey::system()), before);
}

TEST_F(ClipboardActions, PlainPasteOfAnImageOnlySlotPastesNothingAndRestores) {
    sim.put_entry(ClipboardKey::extra("img"), {{velto_os::CLIPBOARD_DIB, bytes_of("BM..")}});
    CaptureLogs logs(Level::debug);
    ASSERT_TRUE(sim.dispatch("clipboard_paste_plain", R"(["img"])"));
    // The editor records an empty text when the clipboard has no CF_UNICODETEXT. One empty paste
    // therefore means the chord was sent while "before" was off the clipboard; had the old content
    // stayed, this would read "before".
    EXPECT_THAT(editor.pasted(), ElementsAre(""));
    EXPECT_EQ(sim.take_keys(), chord(vk_shift, vk_insert));
    EXPECT_EQ(sim.desk.clipboard().contents(), before);
    EXPECT_THAT(logs.messages("dravel_next::structs::clipboard"),
                Contains("plain text data doesnt exist"));
}

TEST_F(ClipboardActions, PastesThatFindNothingOrABusyClipboardTouchNothing) {
    struct Case {
        const char* what;
        const char* action;
        std::uint8_t storing_lock;
        std::string warning;
    };
    const Case cases[] = {
        {"empty slot", "clipboard_paste", 0, "clipboard_paste failed, err: DataNotExists"},
        {"empty slot, plain", "clipboard_paste_plain", 0,
         "clipboard_paste_plain_text failed, err: DataNotExists"},
        {"storing lock on", "clipboard_paste", 1, "clipboard_paste failed, err: ClipboardInUse"},
        {"storing lock on, plain", "clipboard_paste_plain", 1,
         "clipboard_paste_plain_text failed, err: ClipboardInUse"},
    };
    sim.put_entry(ClipboardKey::extra("1"), selection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services::storing_lock.store(c.storing_lock);
        // The count is compared rather than the contents, because a write followed by a restore
        // would leave the contents equal but still raise the count.
        const auto changes = sim.desk.clipboard().change_count();
        CaptureLogs logs(Level::warn);
        // With the lock on, the filled slot is used, so the refusal can come only from the lock
        // and not from an empty slot.
        const std::string slot = c.storing_lock == 0 ? R"(["never"])" : R"(["1"])";
        // The dispatch succeeds even though the paste fails; the failure shows only as a warning
        // in the log. A non-fatal check is used so that the loop still reaches the line that
        // resets the process-wide lock.
        EXPECT_TRUE(sim.dispatch(c.action, slot));
        EXPECT_THAT(logs.messages(ACTIONS), ElementsAre(c.warning));
        EXPECT_THAT(sim.take_keys(), IsEmpty());
        EXPECT_EQ(sim.desk.clipboard().change_count(), changes);
        // A refused paste leaves the lock at the value it found: 1 stays 1, since the paste did
        // not take it and so must not release it.
        EXPECT_EQ(services::storing_lock.load(), c.storing_lock);
        services::storing_lock.store(0);
    }
}

TEST_F(ClipboardActions, CopyThatGetsNoClipboardChangeTimesOutAndKeepsTheSlot) {
    const ClipboardFormats old_slot{{velto_os::CLIPBOARD_UNICODETEXT, unicode_text("old")}};
    // Two ways to get no change notice: the program never writes, or it does write while
    // monitoring is off. In the second case the selection really lands on the clipboard, so the
    // check for "before" also shows that a copy that timed out still restores.
    for (const bool monitoring : {true, false}) {
        SCOPED_TRACE(monitoring ? "program ignores the chord" : "monitoring off");
        sim.put_entry(ClipboardKey::extra("1"), old_slot);
        editor.select(monitoring ? ClipboardFormats{} : selection);
        velto_engine::clipboard_monitor::set_should_monitor_clipboard(monitoring);
        CaptureLogs logs(Level::warn);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(sim.dispatch("clipboard_copy", R"(["1"])"));
        // Only a lower bound is checked: the copy must wait its full 100 ms before giving up,
        // while a slow machine may take longer.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
        EXPECT_THAT(logs.messages(ACTIONS), ElementsAre("clipboard_copy failed, err: Timeout"));
        EXPECT_EQ(sim.entry(ClipboardKey::extra("1")), old_slot);
        EXPECT_EQ(sim.take_keys(), chord(vk_control, vk_insert));
        EXPECT_EQ(sim.desk.clipboard().contents(), before);
        // The monitoring switch is not part of the fixture, so it is turned on again for the next
        // round and the tests that follow.
        velto_engine::clipboard_monitor::set_should_monitor_clipboard(true);
    }
}

// The program's clipboard change comes in after the wait gave up, while the clipboard task still
// had it queued: it must not land in the slot of a copy reported as failed.
TEST_F(ClipboardActions, CopyReportedAsTimedOutLeavesTheSlotAsItWas) {
    const ClipboardFormats old_slot{{velto_os::CLIPBOARD_UNICODETEXT, unicode_text("old")}};
    sim.put_entry(ClipboardKey::extra("1"), old_slot);
    editor.select(selection);
    // As the program answers, a reader takes the store past the 100 ms wait, so the clipboard
    // task files the snapshot only after the copy gave up.
    std::future<void> held;
    editor.before_answer([&] {
        std::promise<void> holding;
        // The promise is passed as a parameter and not captured, because the coroutine outlives
        // the temporary lambda and its captures would be gone after the first suspension. The
        // reference is not used after set_value, when the hook may return and end the promise's
        // life.
        held = sim.runtime.spawn_future([](std::promise<void>& p) -> velto_lib::async::Task<void> {
            auto store = co_await services::clipboard_store().read();
            p.set_value();
            co_await velto_lib::async::sleep_for(250ms);
        }(holding));
        // Keeps the editor from writing until the reader really holds the store; otherwise the
        // clipboard task could file the snapshot first and the copy would succeed.
        holding.get_future().wait();
    });
    CaptureLogs logs(Level::warn);
    ASSERT_TRUE(sim.dispatch("clipboard_copy", R"(["1"])"));
    // The late snapshot can be filed only after the reader lets go of the store, so the slot is
    // examined after that point.
    held.get();
    EXPECT_THAT(logs.messages(ACTIONS), ElementsAre("clipboard_copy failed, err: Timeout"));
    EXPECT_EQ(sim.entry(ClipboardKey::extra("1")), old_slot);
}

TEST_F(ClipboardActions, PasteWhoseWriteFailsSendsNoChordAndRestoresTheClipboard) {
    struct Case {
        const char* what;
        const char* action;
        bool fail_open;
        std::string warning;
    };
    const Case cases[] = {
        {"clipboard opened by another program", "clipboard_paste", true,
         R"(clipboard_paste failed, err: SystemApiError("Access is denied."))"},
        {"plain text cannot be set after the clipboard was emptied", "clipboard_paste_plain", false,
         R"(clipboard_paste_plain_text failed, err: SystemApiError("Not enough memory resources are available to process this command."))"},
        {"opened by another program, plain", "clipboard_paste_plain", true,
         R"(clipboard_paste_plain_text failed, err: SystemApiError("Access is denied."))"},
    };
    sim.put_entry(ClipboardKey::extra("1"), selection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fail_open)
            // Held by the other program for the paste's read of the clipboard and its write.
            sim.desk.clipboard().fail_next_open(velto_os::OsError("Access is denied.", 5), 2);
        else
            sim.desk.clipboard().fail_next_set(velto_os::OsError(
                "Not enough memory resources are available to process this command.", 8));
        CaptureLogs logs(Level::warn);
        EXPECT_TRUE(sim.dispatch(c.action, R"(["1"])"));
        EXPECT_THAT(logs.messages(ACTIONS), ElementsAre(c.warning));
        EXPECT_THAT(sim.take_keys(), IsEmpty());
        EXPECT_THAT(editor.pasted(), IsEmpty());
        EXPECT_EQ(sim.desk.clipboard().contents(), before);
        EXPECT_EQ(services::storing_lock.load(), 0);
    }
    // Nothing was left locked: the next paste goes through.
    ASSERT_TRUE(sim.dispatch("clipboard_paste", R"(["1"])"));
    EXPECT_THAT(editor.pasted(), ElementsAre("hello"));
}

TEST(ClipboardSnapshot, SkipsDerivedTextsGdiHandlesAndTroublesomeOleFormats) {
    velto_os::sim::SimClipboard clipboard;
    const auto reg = [&](const char* name) { return *clipboard.register_format(name); };
    const std::uint32_t kept_html = reg("HTML Format");
    const std::uint32_t skipped[] = {reg("Native"), reg("Embed Source"), reg("ObjectLink"),
                                     reg("LINK SOURCE Descriptor"), reg("OwnerLink")};
    // The seventh name registered, after the HTML one and the five skipped ones. The log line
    // expected below calls it 49158, which fits ids counted up from 49152, so registering another
    // name ahead of it would change that text.
    const std::uint32_t no_data = reg("Empty");
    ClipboardFormats offered{{velto_os::CLIPBOARD_UNICODETEXT, unicode_text("x")},
                             {kept_html, bytes_of("<i>x</i>")},
                             {16, bytes_of("\x09\x04\0\0")},
                             {no_data, {}}};
    // These formats get non-empty bytes, as do the OLE ones below, so a size check would let them
    // through and only the skip rules can drop them. Of the 17 formats offered, 8 go by number, 5
    // by name and 1 for having no data, which leaves 3.
    for (const std::uint32_t f : {1u, 2u, 3u, 7u, 9u, 14u, 131u, 142u})
        offered[f] = bytes_of("gdi");
    for (const std::uint32_t f : skipped) offered[f] = bytes_of("ole");
    ASSERT_TRUE(clipboard.open());
    for (const auto& [format, bytes] : offered) ASSERT_TRUE(clipboard.set(format, bytes));
    // from_memory opens the clipboard itself, as the failed open at the end of this test shows, so
    // the test closes its own session first.
    ASSERT_TRUE(clipboard.close());

    CaptureLogs logs(Level::debug);
    const auto snapshot = structs::from_memory(clipboard);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->formats,
              (ClipboardFormats{{velto_os::CLIPBOARD_UNICODETEXT, unicode_text("x")},
                                {16, bytes_of("\x09\x04\0\0")},
                                {kept_html, bytes_of("<i>x</i>")}}));
    // The id is 21 characters drawn from an alphabet of 64: two signs, ten digits and both cases
    // of the letters.
    EXPECT_EQ(snapshot->id.size(), 21u);
    EXPECT_EQ(snapshot->id.find_first_not_of(
                  "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string::npos);
    const auto lines = logs.messages("dravel_next::structs::clipboard");
    for (const std::string expected :
         {"Skipping format 1 (text format, preferring CF_UNICODETEXT)",
          "Skipping CF_DSPENHMETAFILE (format 142) - GDI handle, not memory-based",
          "Skipping format 'Embed Source' (causes MS Outlook/Word editor synchronization issues)",
          "Skipping format 'LINK SOURCE Descriptor' (causes MS Word bookmarking issues, transitory "
          "OLE data)",
          "Skipping format 'OwnerLink' (known to validly return NULL, transitory OLE data)",
          "GlobalSize returned 0 for format 49158, skipping"})
        EXPECT_THAT(lines, Contains(expected));
    // The clipboard has not changed in between, so the id names the single snapshot and not its
    // content; equal ids cannot be used to detect equal contents.
    EXPECT_NE(structs::from_memory(clipboard)->id, snapshot->id);

    clipboard.fail_next_open(velto_os::OsError("Access is denied.", 5));
    EXPECT_EQ(structs::from_memory(clipboard).error(),
              structs::ClipboardError::system_api(velto_os::OsError("Access is denied.", 5)));
}

TEST(ClipboardSnapshot, LeavesOutAFormatOverFiftyMebibytes) {
    velto_os::sim::SimClipboard clipboard;
    ASSERT_TRUE(clipboard.open());
    // One byte over the limit: 50 * 1024 * 1024 + 1 = 52428801, the size the warning quotes. Only
    // this format is left out; the small text beside it is still taken.
    ASSERT_TRUE(clipboard.set(velto_os::CLIPBOARD_DIB,
                              std::vector<std::byte>(structs::MAX_FORMAT_BYTES + 1)));
    ASSERT_TRUE(clipboard.set(velto_os::CLIPBOARD_UNICODETEXT, unicode_text("small")));
    ASSERT_TRUE(clipboard.close());
    CaptureLogs logs(Level::warn);
    const auto snapshot = structs::from_memory(clipboard);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->formats.size(), 1u);
    EXPECT_THAT(logs.messages("dravel_next::structs::clipboard"),
                ElementsAre("Clipboard data too large: 52428801 bytes for format 8, skipping"));
}

TEST_F(ClipboardActions, RestoreWithoutASystemEntryLeavesTheClipboardAlone) {
    sim.run([]() -> velto_lib::async::Task<void> {
        auto store = co_await services::clipboard_store().write();
        store->entries.clear();
    }());
    const auto changes = sim.desk.clipboard().change_count();
    CaptureLogs logs(Level::debug);
    // Runs the restore by itself, without a slot action around it. A missing system entry is not
    // an error: the task logs it, still reaches its END line and writes nothing, where emptying
    // the clipboard would have raised the change count.
    sim.run(services::restore_system_clipboard());
    EXPECT_THAT(logs.messages("dravel_next::services::multi_clipboard_win"),
                ElementsAre("restore system clipboard START", "system clipboard data not found",
                            "restore system clipboard END"));
    EXPECT_EQ(sim.desk.clipboard().change_count(), changes);
}

}  // namespace
}  // namespace dravel_next::testing
