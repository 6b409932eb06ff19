// Fuzzes the readers of gloval.sav, kidoku.dat, envdata and the two logs: no input may crash
// them, and what they read must write back to a file that reads the same.
#include "save/globals.h"
#include "save/play_logs.h"
#include "save/read_flags.h"
#include "save/settings.h"
#include "script/variables.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the global border (also out of range) and the flag array size.
    const int32_t border = static_cast<int32_t>((data[0] << 8 | data[1]) % 4200) - 50;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    // Kept between inputs: decoding sets every global, and the locals are never touched.
    static VariableStore vars, again;
    decode_globals(vars, border, bytes);
    decode_globals(again, border, encode_globals(vars, border));
    if (again.numbers != vars.numbers || again.strings != vars.strings) __builtin_trap();

    Settings settings, settings_again;
    decode_settings(settings, bytes);
    decode_settings(settings_again, encode_settings(settings));
    if (!(settings_again == settings)) __builtin_trap();
    (void)decode_settings_save_folder(bytes);

    LogList log, log_again;
    decode_log(log, bytes);
    decode_log(log_again, encode_log(log));
    if (log_again.entries != log.entries || log.entries.size() > max_log_entries) __builtin_trap();

    ReadFlags flags;
    flags.bits.assign(data[0], 0);
    decode_read_flags(flags, bytes);
    if (flags.bits.size() != data[0]) __builtin_trap();
    return 0;
}
