#pragma once

#include <QString>

#include <functional>
#include <string_view>

namespace kestrova {

// Replaces `path` with `bytes` in one step: writes `temp_path` with checked writes (a short
// write is a failure), fsyncs it, renames it over `path` and fsyncs the folder. On any
// failure throws kestrova::Error(kind, message) and `path` keeps its old content; the
// temporary file is removed where possible.
void write_file_atomically(const QString& path, const QString& temp_path, std::string_view bytes,
                           const QString& error_kind);

// The same with the bytes produced piece by piece while the file is written: `produce` is
// called once with a function that writes one piece. When `produce` throws (a failed write
// included), the temporary file is removed and the exception passed on.
using PieceWriter = std::function<void(std::string_view)>;
void stream_file_atomically(const QString& path, const QString& temp_path,
                            const std::function<void(const PieceWriter&)>& produce, const QString& error_kind);

// Writes `bytes` to `path` directly (no temporary file), with checked writes and fsync.
void write_file_checked(const QString& path, std::string_view bytes, const QString& error_kind);

// Fault injection for tests: when set, called before every low-level step ("open",
// "write", "fsync", "close", "rename"); returning true makes that step fail.
using FileFaultHook = std::function<bool(const char* step)>;
void set_file_fault_hook(FileFaultHook hook);

}  // namespace kestrova
