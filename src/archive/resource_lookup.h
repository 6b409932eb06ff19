// What the other subsystems ask of the archives: existence, reading entries, expansion to files.
#pragma once

#include "archive/archive_file.h"
#include "archive/vl2_archive.h"
#include "archive/vla_archive.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

// Start sequence: the archive index when archive mode is on (once per run), then VL2 mode and
// the VL2 index when 00.vl2 is in the game folder.
void build_archive_indexes(Engine& engine);

// `fileexist`: a loose file, else (VL2 mode) the VL2 index, else (archive mode) the VLA archives.
bool resource_exists(Engine& engine, std::string_view name);

// The archive file of a hit opened and positioned at the entry's first byte (the VLA prefix is
// skipped here); null when it cannot be opened.
FilePtr open_vla_entry(Engine& engine, const VlaHit& hit);
FilePtr open_vl2_entry(Engine& engine, const Vl2Hit& hit);

// The entry's bytes: stored entries as they are, LZSS entries decoded into a buffer of the
// unpacked size. False for SPB entries and for entries that cannot be read.
bool read_vla_entry(Engine& engine, const VlaHit& hit, std::vector<uint8_t>& out);
bool read_vl2_entry(Engine& engine, const Vl2Hit& hit, std::vector<uint8_t>& out);

// A loose file, else (VL2 mode) a VL2 entry, else (archive mode) a VLA entry, read whole.
bool read_resource(Engine& engine, std::string_view name, std::vector<uint8_t>& out);

// The entry's bytes as they are stored, whatever its compression: the picture decoders take the
// SPB-coded ones from here.
bool read_vla_stored(Engine& engine, const VlaHit& hit, std::vector<uint8_t>& out);

// Copies an archived resource into the private temporary folder under its base name and returns
// the copy's path; nullopt when no archive holds it. Errors: "VL2はテンポラリファイルへの展開に対応
// していません。（とりあえず）" in VL2 mode, "%sが開けませんでした。" when the copy cannot be made
// or the entry is SPB-coded, and a refusal for names that would leave the temporary folder.
std::optional<std::filesystem::path> expand_resource(Engine& engine, std::string_view name);

// Where a resource with this base name is expanded to; a base name that would leave the
// temporary folder ("", ".", "..") is refused through the Error report.
std::filesystem::path temp_path_for(Engine& engine, std::string_view base_name);

// The plug-in exports, taking the engine until the C export layer exists. The archive path is
// the host path of the archive file (plug-ins open it themselves), the size the unpacked size.
int VLAGetFile(Engine& engine, std::string_view name, std::string& archive_path, int32_t& offset,
               int32_t& size);
int VL2GetFile(Engine& engine, std::string_view name, std::string& archive_file, int32_t& offset,
               int32_t& size);

} // namespace velmor
