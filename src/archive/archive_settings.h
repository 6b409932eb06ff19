// The archive settings the definition block makes with `vla`..`arc`.
#pragma once

#include <string_view>

namespace velmor {

struct Engine;

// `vla` (prefix 0), `vl2` (prefix flag 1), `vl3` (prefix flag 2): archive mode on.
void enable_vla_archives(Engine& engine, int prefix_flag);
// `vladir`: "ディレクトリが長すぎます。" past 255 bytes; one trailing `\` dropped.
void set_archive_folder(Engine& engine, std::string_view folder);
// `addvladir`: "ディレクトリ名が長すぎます" past 255 bytes; one trailing `\` dropped.
void set_additional_archive_folder(Engine& engine, std::string_view folder);
// `arc`: "archive|dll" appended lower-cased; "SPI設定が多すぎます。" once 50 are set.
void add_extraction_plugin(Engine& engine, std::string_view text);

} // namespace velmor
