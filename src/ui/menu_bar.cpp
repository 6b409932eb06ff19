// The menu bar: the standard menu, check groups, font entries and the script's customisation.
#include "ui/menu_bar.h"

#include "core/cp932.h"
#include "core/engine.h"

#include <algorithm>
#include <array>

namespace velmor {
namespace {

namespace mc = menu_command;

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

// Items of one group: checking one unchecks the others.
constexpr std::array<std::array<int, 3>, 6> check_groups{{
    {mc::full_screen, mc::window_mode, 0},
    {mc::page_on, mc::page_off, 0},
    {mc::speed_slow, mc::speed_normal, mc::speed_fast},
    {mc::sound_on, mc::sound_off, 0},
    {mc::cd_on, mc::cd_off, 0},
    {mc::read_skip_on, mc::read_skip_off, 0},
}};

// Font entries have no row in check_groups because their number varies with the face list; the
// default entry and the numbered faces together form one group.
bool in_font_group(int command) {
    return command == menu_command::default_font || is_font_command(command);
}

// The group of a command, or null for the font group and for plain commands.
const std::array<int, 3>* group_of(int command) {
    // The zeros only pad the two-member rows. The first font entry has command 0, so without the
    // test for 0 it would match the padding of the first row and be taken for a screen-mode entry.
    for (const auto& g : check_groups)
        if (std::find(g.begin(), g.end(), command) != g.end() && command != 0) return &g;
    return nullptr;
}

bool is_checkable_command(int command) {
    return group_of(command) != nullptr || in_font_group(command);
}

struct KeywordRow {
    const char* keyword;
    int command;
};

// Keywords must be in lower case here, because the lookup folds its input before comparing. "font"
// has no row: insert_menu_entry handles it as a submenu.
const KeywordRow keyword_rows[] = {
    {"reset", mc::reset},
    {"end", mc::quit},
    {"full", mc::full_screen},
    {"window", mc::window_mode},
    {"version", mc::version},
    {"skip", mc::skip},
    {"auto", mc::auto_mode},
    {"cddrive", mc::cd_drive},
    {"dwavevolume", mc::volume},
    {"waveon", mc::sound_on},
    {"waveoff", mc::sound_off},
    {"cdon", mc::cd_on},
    {"cdoff", mc::cd_off},
    {"textslow", mc::speed_slow},
    {"textmiddle", mc::speed_normal},
    {"textfast", mc::speed_fast},
    {"clickdef", mc::page_off},
    {"clickpage", mc::page_on},
    {"kidokuon", mc::read_skip_on},
    {"kidokuoff", mc::read_skip_off},
    {"textspeed", mc::text_speed_dialog},
    {"autospeed", mc::auto_speed_dialog},
};

// Walks depth first and hands `f` the commands only; a submenu is entered but not passed on. `f`
// may change an item but must not add or remove any, since the vectors are being iterated.
template <typename F> void for_each_item(std::vector<MenuItem>& items, const F& f) {
    for (auto& item : items) {
        if (item.kind == MenuItem::Kind::Submenu)
            for_each_item(item.children, f);
        else if (item.kind == MenuItem::Kind::Command)
            f(item);
    }
}

MenuItem* first_submenu(std::vector<MenuItem>& items) {
    for (auto& item : items)
        if (item.kind == MenuItem::Kind::Submenu) return &item;
    return nullptr;
}

} // namespace

// One entry of each check group present starts checked. The read-skip pair is not in this menu;
// its entries come in only through insert_menu_entry.
std::vector<MenuItem> default_menu_bar() {
    return {
        submenu("画面", {command("フルスクリーン", mc::full_screen, true),
                         command("ウィンドウ", mc::window_mode, true, true)}),
        submenu("フォント", {command("デフォルト", mc::default_font, true, true)}),
        submenu("表示形式", {command("デフォルト", mc::page_off, true, true),
                             command("一ページごと", mc::page_on, true)}),
        submenu("文字速度",
                {command("低速", mc::speed_slow, true), command("普通", mc::speed_normal, true, true),
                 command("高速", mc::speed_fast, true)}),
        submenu("ボリューム", {command("オン", mc::sound_on, true, true),
                               command("オフ", mc::sound_off, true), command("ボリューム", mc::volume)}),
        command("選択肢まで進む", mc::skip),
        command("オートモード", mc::auto_mode),
        submenu("CD-DA", {command("演奏ドライブ選択", mc::cd_drive),
                          submenu("CD-DA再生", {command("オン", mc::cd_on, true, true),
                                                command("オフ", mc::cd_off, true)})}),
        command("バージョン情報", mc::version),
        command("終了", mc::quit),
    };
}

// No value means the keyword names no command, which insert_menu_entry takes as a request for a
// submenu.
std::optional<int> menu_keyword_command(std::string_view keyword) {
    std::string lowered = fold_ascii_case_cp932(keyword);
    for (const auto& row : keyword_rows)
        if (lowered == row.keyword) return row.command;
    return std::nullopt;
}

void install_default_menu(Engine& engine) {
    WindowState& w = engine.window;
    w.menu = default_menu_bar();
    // Font commands are indexes into this list, so it goes together with the entries that used
    // them; the next add_font_entries call collects the faces again.
    w.font_faces.clear();
    w.checked_font_command = menu_command::default_font;
    w.menu_customised = w.menu_deleted = w.menu_reset_used = false;
    engine.platform.set_menu(w.menu);
}

// Works on the whole group in one walk, changing the stored menu and the platform's menu together.
// Commands outside every group change nothing.
void check_menu_command(Engine& engine, int command) {
    const auto* group = group_of(command);
    bool fonts = group == nullptr && in_font_group(command);
    if (!group && !fonts) return;
    for_each_item(engine.window.menu, [&](MenuItem& item) {
        bool member = fonts ? in_font_group(item.command)
                            : std::find(group->begin(), group->end(), item.command) != group->end();
        if (!member || !item.checkable) return;
        // For speed_fast this clears slow and normal and sets fast. If the chosen entry was
        // removed from the menu, the rest of its group still ends up unchecked.
        item.checked = item.command == command;
        engine.platform.set_menu_checked(item.command, item.checked);
    });
}

// Returns the first match, depth first. The pointer goes into the menu's own vectors, so adding or
// removing items can invalidate it.
MenuItem* find_menu_command(std::vector<MenuItem>& items, int command) {
    for (auto& item : items) {
        if (item.kind == MenuItem::Kind::Command && item.command == command) return &item;
        if (item.kind == MenuItem::Kind::Submenu)
            if (MenuItem* found = find_menu_command(item.children, command)) return found;
    }
    return nullptr;
}

// Removes the first match only, and a submenu emptied by this stays in place. The erase
// invalidates the iterator, so the function must return at once.
bool remove_menu_command(std::vector<MenuItem>& items, int command) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->kind == MenuItem::Kind::Command && it->command == command) {
            items.erase(it);
            return true;
        }
        if (it->kind == MenuItem::Kind::Submenu && remove_menu_command(it->children, command)) return true;
    }
    return false;
}

void add_font_entries(Engine& engine, std::vector<MenuItem>& items) {
    WindowState& w = engine.window;
    auto position = std::find_if(items.begin(), items.end(), [](const MenuItem& m) {
        return m.kind == MenuItem::Kind::Command && m.command == menu_command::default_font;
    });
    // Without a default entry this is the size of the list, and the faces are appended at the end.
    size_t at = static_cast<size_t>(position - items.begin());
    // One face list for the whole menu: a second font submenu shows the same entries.
    // Without a display (headless) the list stays empty, so a run does not depend on the fonts
    // the machine has installed.
    if (w.font_faces.empty() && engine.platform.display_depth() != 0) {
        for (const auto& face : engine.fonts.font_menu_families()) {
            // The limit counts accepted faces, so skipped names do not use up entries.
            if (w.font_faces.size() >= max_font_entries) break;
            // On Windows a leading '@' marks the vertical-writing variant of a face.
            if (face.empty() || face[0] == '@') continue;
            // Kept in cp932, the form in which apply_settings_at_start looks up the stored face;
            // the label is converted back to UTF-8.
            w.font_faces.push_back(utf8_to_cp932(face));
        }
    }
    std::vector<MenuItem> entries;
    // The index becomes the command number, so the entries must follow the order of font_faces.
    // They start unchecked.
    for (size_t i = 0; i < w.font_faces.size(); ++i)
        entries.push_back(command(cp932_to_utf8(w.font_faces[i]).c_str(), static_cast<int>(i), true, false));
    // The faces go in front of the default entry: faces A and B give A, B, default.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), entries.begin(), entries.end());
}

void fill_font_menu(Engine& engine) {
    WindowState& w = engine.window;
    if (w.menu_customised) return;
    // Finds the top-level submenu that holds the default font entry at any depth, so neither its
    // label nor its position matters.
    MenuItem* def = nullptr;
    for (auto& top : w.menu)
        if (top.kind == MenuItem::Kind::Submenu &&
            find_menu_command(top.children, menu_command::default_font)) {
            def = &top;
            break;
        }
    if (!def) return;
    // A reload fills the menu again from the face list; drop the entries of the previous load.
    std::erase_if(def->children, [](const MenuItem& m) {
        return m.kind == MenuItem::Kind::Command && is_font_command(m.command);
    });
    add_font_entries(engine, def->children);
    // The whole menu is handed over again because its entries changed, not just their check marks.
    engine.platform.set_menu(w.menu);
}

// Adds one entry at the front of the level `depth` names, 0 being the bar itself. Only the stored
// menu changes here; the platform gets it through a later set_menu, as in menus_at_game.
bool insert_menu_entry(Engine& engine, std::string_view text_cp932, std::string_view keyword_cp932,
                       int depth) {
    WindowState& w = engine.window;
    std::vector<MenuItem>* target = &w.menu;
    for (int i = 0; i < depth; ++i) {
        // Each level down goes through the first submenu. On the standard menu, depth 1 reaches
        // the screen-mode entries and depth 2 fails, since that submenu holds only commands.
        // Failing here leaves the menu and the slider flag unchanged.
        MenuItem* sub = first_submenu(*target);
        if (!sub) return false;
        target = &sub->children;
    }
    std::string keyword = fold_ascii_case_cp932(keyword_cp932);
    if (keyword == "textspeed") w.speed_slider = true;
    MenuItem item;
    item.label = cp932_to_utf8(text_cp932);
    if (auto cmd = menu_keyword_command(keyword)) {
        item.command = *cmd;
        item.checkable = is_checkable_command(*cmd);
    } else {
        // An unknown keyword makes an empty submenu. Being placed in front, it is the first
        // submenu of its level, so a following insert one level deeper lands inside it.
        item.kind = MenuItem::Kind::Submenu;
        if (keyword == "font") {
            // The default entry must be there before add_font_entries runs, which uses it to place
            // the faces.
            item.children.push_back(command("デフォルト", menu_command::default_font, true, true));
            add_font_entries(engine, item.children);
        }
    }
    // Inserting at the front means that entries added one after another at the same level appear
    // in reverse order. `target` is still valid because nothing was inserted into the menu since
    // it was found.
    target->insert(target->begin(), std::move(item));
    return true;
}

} // namespace velmor
