// The standard menu bar.
#include "ui/menu_bar.h"

namespace velmor {
namespace {

MenuItem command(const char* label, int id, bool checkable = false, bool checked = false) {
    MenuItem m;
    m.label = label;
    m.command = id;
    m.checkable = checkable;
    m.checked = checked;
    return m;
}

MenuItem submenu(const char* label, std::vector<MenuItem> children) {
    MenuItem m;
    m.kind = MenuItem::Kind::Submenu;
    m.label = label;
    m.children = std::move(children);
    return m;
}

} // namespace

std::vector<MenuItem> default_menu_bar() {
    return {
        submenu("画面", {command("フルスクリーン", 40002, true), command("ウィンドウ", 40003, true, true)}),
        submenu("フォント", {command("デフォルト", 40004, true, true)}),
        submenu("表示形式", {command("デフォルト", 40008, true, true), command("一ページごと", 40007, true)}),
        submenu("文字速度",
                {command("低速", 40014, true), command("普通", 40015, true, true), command("高速", 40016, true)}),
        submenu("ボリューム",
                {command("オン", 40017, true, true), command("オフ", 40018, true), command("ボリューム", 40024)}),
        command("選択肢まで進む", 40006),
        command("オートモード", 40019),
        submenu("CD-DA", {command("演奏ドライブ選択", 40020),
                          submenu("CD-DA再生", {command("オン", 40021, true, true), command("オフ", 40022, true)})}),
        command("バージョン情報", 40005),
        command("終了", 40001),
    };
}

} // namespace velmor
