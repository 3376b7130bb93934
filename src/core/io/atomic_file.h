#pragma once

#include <QString>

#include <functional>
#include <string_view>

namespace kestrova {

// How a replaced file is created.
struct ReplaceOptions {
    // Owner-only: the new file is 0600, or the existing file's stricter permissions when
    // they are stricter. Otherwise 0644 less the umask, as a newly created file.
    bool owner_only = false;
    // A symbolic link at the path is kept and its target replaced (the temporary file is
    // made beside the target). Otherwise the link itself is replaced by the new file.
    bool through_links = false;
};

// Replaces `path` with `bytes` in one step: writes a new temporary file named
// "{temp_path's name}-{random}" (created exclusively, never through a symbolic link, so
// it can neither follow a planted link nor share another writer's file) with checked
// writes (a short write is a failure), fsyncs it, renames it over `path` and fsyncs the
// folder. On any failure throws kestrova::Error(kind, message) and `path` keeps its old
// content; the temporary file is removed where possible.
void write_file_atomically(const QString& path, const QString& temp_path, std::string_view bytes,
                           const QString& error_kind, const ReplaceOptions& options = {});

// The same with the bytes produced piece by piece while the file is written: `produce` is
// called once with a function that writes one piece. When `produce` throws (a failed write
// included), the temporary file is removed and the exception passed on.
using PieceWriter = std::function<void(std::string_view)>;
void stream_file_atomically(const QString& path, const QString& temp_path,
                            const std::function<void(const PieceWriter&)>& produce, const QString& error_kind,
                            const ReplaceOptions& options = {});

// Writes `bytes` to `path` directly (no temporary file), with checked writes and fsync. A
// file created here is 0600 when `owner_only` (an existing file keeps its permissions).
void write_file_checked(const QString& path, std::string_view bytes, const QString& error_kind,
                        bool owner_only = false);

// The file a chain of symbolic links at `path` ends in (`path` itself when it is no link);
// the final name need not exist yet.
QString resolve_links(const QString& path);

// Creates `path` and missing parents, each folder created here 0700. False on failure
// (errno tells why); true when the folder already exists.
bool make_private_folder(const QString& path);

// Fault injection for tests: when set, called before every low-level step ("open",
// "write", "fsync", "close", "rename"); returning true makes that step fail.
using FileFaultHook = std::function<bool(const char* step)>;
void set_file_fault_hook(FileFaultHook hook);
// True while a fault hook is set.
bool file_fault_hook_set();

}  // namespace kestrova
