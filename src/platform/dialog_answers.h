// Dialogs answered without a player: from the input script's `answer` lines, or with defaults.
#pragma once

#include "platform/platform.h"

#include <functional>
#include <optional>
#include <string>

namespace velmor {

// Answers the dialog from `next_answer` (nullopt when the script has no reply left). An answer is
// a list of words: `NAME=VALUE` sets a field (VALUE may be double-quoted to hold blanks), the name
// of a button presses it, `close` closes the dialog. A dialog with one text field takes an
// answer without NAME=VALUE words whole as its text. Without a button word the default button is
// pressed, or the dialog closed when it has none. The change callback runs for every field set
// and for the button, as when a player uses the dialog; a button it refuses takes the next answer.
DialogResult answer_dialog(Dialog& dialog, const std::function<std::optional<std::string>()>& next_answer);

// "title: label label" for the log of a dialog nobody sees.
std::string dialog_summary(const Dialog& dialog);

} // namespace velmor
