// The right-click function. The subroutine jump of `rgosub` works; the menu, the backlog and the
// erased window come with their own features and do nothing yet.
#include "ui/right_click.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "script/control_flow.h"

namespace velmor {

bool right_click_function(Engine& engine) {
    ScriptState& st = engine.script_state;
    if (!st.right_click_gosub) return false;
    // The wait is redone by `return`, so the subroutine resumes the story where it stopped.
    push_return(engine, engine.script.cursor, SJ("rgosub処理のせいでスタックが溢れました。"));
    jump_to_label(engine, st.right_click_label);
    st.resume_wait = true;
    return true;
}

} // namespace velmor
