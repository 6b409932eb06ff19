// Dialog descriptions answered by the input script: fields set by name, buttons, close, defaults,
// checks that refuse a press, and the one-line input dialog built on them.
#include "platform/dialog_answers.h"
#include "platform/input_script.h"

#include <gtest/gtest.h>

#include <deque>

namespace velmor {
namespace {

using Kind = DialogField::Kind;

// A settings dialog with one field of each kind, OK (the default) and Cancel.
Dialog settings_dialog(std::vector<std::string>& changes) {
    // The order of these add calls fixes the indexes the tests below rely on: caption 0, volume 1,
    // mute 2, drive 3, name 4, music 5, ok 6, cancel 7. A field inserted anywhere but at the end
    // shifts the expected results 6 and 7.
    Dialog d;
    d.title = "settings";
    d.add({.kind = Kind::Label, .name = "caption", .label = "Volume"});
    d.add({.kind = Kind::Slider, .name = "volume", .min = 0, .max = 100, .value = 50});
    d.add({.kind = Kind::Check, .name = "mute", .label = "Mute"});
    d.add({.kind = Kind::Radio, .name = "drive", .choices = {"default", "D:\\", "E:\\"}});
    d.add({.kind = Kind::Text, .name = "name", .text = "old", .max_length = 4});
    // The only disabled field. The tests expect it to stay at 7 even when an answer says music=1.
    d.add({.kind = Kind::Slider, .name = "music", .min = 0, .max = 100, .value = 7, .enabled = false});
    d.add({.kind = Kind::Button, .name = "ok", .label = "OK", .is_default = true});
    d.add({.kind = Kind::Button, .name = "cancel", .label = "Cancel", .same_row = true});
    // The callback holds a reference to the caller's vector, so that vector must outlive the
    // dialog and every copy of it. Returning true accepts each change and each press; the refusing
    // variant is in ARefusedPressTakesTheNextAnswer.
    d.on_change = [&changes](const Dialog& dialog, size_t index) {
        changes.push_back(dialog.fields[index].name);
        return true;
    };
    return d;
}

std::function<std::optional<std::string>()> answers(std::deque<std::string> list) {
    // The queue sits behind a shared pointer because std::function copies its target: all copies
    // then take from one queue, and an answer handed out through one copy is gone for the others.
    auto shared = std::make_shared<std::deque<std::string>>(std::move(list));
    return [shared]() -> std::optional<std::string> {
        // An empty queue stands for a script with no answers left. It stays empty, so later calls
        // give nullopt as well.
        if (shared->empty()) return std::nullopt;
        std::string a = shared->front();
        shared->pop_front();
        return a;
    };
}

TEST(DialogAnswers, FieldsButtonsAndDefaults) {
    struct Case {
        const char* answer; // null: the script has no answer
        // Index of the button that ended the dialog, or nullopt when it was closed.
        std::optional<size_t> result;
        // For drive this is the index of the choice, counted from 0: 2 is "E:\\". For mute it is 0
        // or 1.
        int volume, mute, drive;
        const char* name;
        // Names passed to on_change, in order. The button that ends the dialog comes last, whether
        // it was named or taken as the default; a close adds nothing.
        std::vector<std::string> changes;
    };
    // An answer that names neither a button nor close ends on the default button, index 6. For
    // example volume=500 stores 100, the slider's maximum, and then presses ok, giving the changes
    // volume and ok.
    const Case cases[] = {
        {"volume=30 mute=on drive=2 name=\"ab c\" ok",
         6,
         30,
         1,
         2,
         "ab c",
         {"volume", "mute", "drive", "name", "ok"}},
        {"volume=500", 6, 100, 0, 0, "old", {"volume", "ok"}},          // clamped; the default button
        {"drive=D:\\ cancel", 7, 50, 0, 1, "old", {"drive", "cancel"}}, // a choice by its text
        {"mute=1 close", std::nullopt, 50, 1, 0, "old", {"mute"}},
        {"name=とても長い名前", 6, 50, 0, 0, "とても長", {"name", "ok"}}, // max length in characters
        {nullptr, 6, 50, 0, 0, "old", {"ok"}},
        // Values that do not fit, unknown names and fields the player cannot change are skipped.
        {"volume=loud mute=maybe drive=9 colour=red music=1 nosuch", 6, 50, 0, 0, "old", {"ok"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> changes;
        // Built anew for each case, since answering changes the fields in place and the next case
        // expects the starting values 50, 0, 0 and "old".
        Dialog d = settings_dialog(changes);
        std::deque<std::string> list;
        // A null answer leaves the queue empty, which is not the same as queueing an empty string.
        if (c.answer) list.push_back(c.answer);
        // Rejected parts of an answer are reported on stderr. Capturing keeps them out of the test
        // log; gtest allows one stderr capture at a time, so each must be fetched before the next
        // begins.
        testing::internal::CaptureStderr();
        DialogResult r = answer_dialog(d, answers(list));
        testing::internal::GetCapturedStderr();
        const std::string label = c.answer ? c.answer : "(none)";
        EXPECT_EQ(r, c.result) << label;
        EXPECT_EQ(d.find("volume")->value, c.volume) << label;
        EXPECT_EQ(d.find("mute")->value, c.mute) << label;
        EXPECT_EQ(d.find("drive")->value, c.drive) << label;
        EXPECT_EQ(d.find("name")->text, c.name) << label;
        EXPECT_EQ(d.find("music")->value, 7) << label;
        EXPECT_EQ(changes, c.changes) << label;
    }
}

TEST(DialogAnswers, WhatCannotBeUsedIsReported) {
    std::vector<std::string> changes;
    Dialog d = settings_dialog(changes);
    testing::internal::CaptureStderr();
    // Three different failures in one answer: an unknown field, a value of the wrong kind and a
    // lone word that is no button. All three messages are expected, so the first failure must not
    // end the reading of the answer.
    answer_dialog(d, answers({"colour=red volume=loud nosuch"}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no field named 'colour'"), std::string::npos) << err;
    EXPECT_NE(err.find("'loud' does not fit the field 'volume'"), std::string::npos) << err;
    EXPECT_NE(err.find("no button named 'nosuch'"), std::string::npos) << err;
}

TEST(DialogAnswers, ARefusedPressTakesTheNextAnswer) {
    // The number dialog's check: the engine tells the player and the dialog stays open.
    Dialog d;
    d.title = "number";
    d.can_close = false;
    d.add({.kind = Kind::Text, .name = "text"});
    // The index is kept so that the callback can tell the press of OK from a change of the text
    // field, which goes through the same callback.
    const size_t ok = d.add({.kind = Kind::Button, .name = "ok", .label = "OK", .is_default = true});
    int refused = 0;
    d.on_change = [&](const Dialog& dialog, size_t index) {
        // Text changes are accepted unchecked; only the press is judged. Refusing here would test
        // the field change instead of the closing.
        if (index != ok) return true;
        // Looks only for characters outside the set, so "1-2x" is refused for its x while "-12"
        // passes. An empty text would pass too.
        bool number = dialog.fields[0].text.find_first_not_of("-0123456789") == std::string::npos;
        refused += !number;
        return number;
    };
    // Neither answer names a field or a button: each becomes the text of the dialog's text field
    // and OK is pressed. The first press is refused, so the second answer is taken and its press
    // returns ok.
    EXPECT_EQ(answer_dialog(d, answers({"1-2x", "-12"})), ok);
    EXPECT_EQ(d.fields[0].text, "-12");
    EXPECT_EQ(refused, 1);
    // With no answer left a dialog nobody can close still ends, as closed.
    EXPECT_EQ(answer_dialog(d, answers({"abc"})), std::nullopt);
}

TEST(DialogAnswers, SlidersOnlyDialogEndsByClosing) {
    Dialog d;
    d.title = "speed";
    d.add({.kind = Kind::Slider, .name = "speed", .min = 0, .max = 100, .value = 40});
    // Without a button there is no default to press, so the dialog ends as closed once the answer
    // is used up, and the slider keeps its new value.
    EXPECT_EQ(answer_dialog(d, answers({"speed=70"})), std::nullopt);
    EXPECT_EQ(d.fields[0].value, 70);
    // One that only its button ends ignores `close`.
    d.can_close = false;
    const size_t done = d.add({.kind = Kind::Button, .name = "done", .label = "Done"});
    // The first answer is used up without ending the dialog. The second sets the slider and names
    // the button, which is needed because done is not marked as the default.
    EXPECT_EQ(answer_dialog(d, answers({"close", "speed=5 done"})), done);
    EXPECT_EQ(d.fields[0].value, 5);
}

// A dialog that must not change anything unasked closes instead of pressing its default; a field
// that is not shown cannot be answered, nor can a button that is not shown be pressed.
TEST(DialogAnswers, UnansweredClosesAndHiddenFieldsAreLeftAlone) {
    std::vector<std::string> changes;
    Dialog d = settings_dialog(changes);
    d.default_when_unanswered = false;
    d.find("volume")->visible = false;
    d.find("cancel")->visible = false;
    EXPECT_EQ(answer_dialog(d, answers({})), std::nullopt);
    EXPECT_TRUE(changes.empty());
    testing::internal::CaptureStderr();
    EXPECT_EQ(answer_dialog(d, answers({"volume=10 mute=on cancel"})), 6u) << "the default button, OK";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.find("volume")->value, 50);
    EXPECT_EQ(changes, (std::vector<std::string>{"mute", "ok"}));
    EXPECT_EQ(dialog_summary(d), "settings: Volume");
    d.fields[0].visible = false;
    EXPECT_EQ(dialog_summary(d), "settings: ");
}

struct HeadlessDialogs : ::testing::Test {
    std::unique_ptr<Platform> platform(const std::string& input) {
        PlatformOptions o;
        o.headless = true;
        o.input = std::make_shared<InputScript>(InputScript::parse(input, "in"));
        auto p = make_platform(o);
        // Has to come before the first dialog or poll of a test, so that the script's time counts
        // from here.
        p->start_scripted_input(); // as the engine does when the game starts
        return p;
    }
};

TEST_F(HeadlessDialogs, TheInputDialogKeepsItsPlainAnswers) {
    // Three answers for four dialogs: the last call finds the script empty. In the second, text=
    // and cancel are read as field and button, unlike the plain words in the other two.
    auto p = platform("answer some text\nanswer text=\"a b\" cancel\nanswer ok\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(p->input_dialog("title", "prompt", "initial"), "some text") << "the whole answer is the text";
    EXPECT_EQ(p->input_dialog("title", "prompt", "initial"), std::nullopt) << "cancelled";
    EXPECT_EQ(p->input_dialog("title", "prompt", "initial"), "ok") << "a plain word is text, not a button";
    EXPECT_EQ(p->input_dialog("title", "prompt", "initial"), "initial")
        << "no answer: OK on the initial text";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("title: prompt\n"), std::string::npos) << err;
}

TEST_F(HeadlessDialogs, ADialogTakesTheAnswerLineAfterTheEventThatOpenedIt) {
    auto p = platform("click\nanswer volume=20 cancel\n");
    Event ev;
    // Takes the click's events first. The answer line is left in the script for the dialog, as it
    // is no event of its own.
    while (p->poll_event(ev)) {
    }
    std::vector<std::string> changes;
    Dialog d = settings_dialog(changes);
    testing::internal::CaptureStderr();
    // 7 is the index of cancel in settings_dialog. The slider change made before it is kept:
    // cancelling does not restore the fields.
    EXPECT_EQ(p->run_dialog(d), 7u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "settings: Volume\n");
    EXPECT_EQ(d.find("volume")->value, 20);
}

} // namespace
} // namespace velmor
