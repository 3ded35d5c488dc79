/*
 * Turns a system error code into its English message by a binary search in a constant table. The
 * search relies on the table being in ascending order of code, which is checked when the file is
 * compiled. Codes without an entry give an empty string, so a caller can tell them apart and
 * choose its own wording.
 */
#include "platform/file.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace mevo {
namespace {

// The text refers to a string literal, which lives as long as the program, so the table needs no
// memory at run time.
struct SErrorText {
    DWORD code;
    std::string_view text;
};

// The platform's standard message texts, in code order.
constexpr SErrorText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_SEEK_ON_DEVICE, "The file pointer cannot be set on the specified device or file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_FILE_INVALID, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_UNSUPPORTED_TYPE, "Data of this type is not supported."},
};
// A new entry in the wrong place stops the build here; without this check the search could miss
// codes that are in the table.
static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts),
                             [](const SErrorText& a, const SErrorText& b) { return a.code < b.code; }));

}  // namespace

// Expects a plain error code. An HRESULT made from one, such as 0x80070005 for access denied, is
// not unpacked and finds no entry.
std::string SystemErrorText(DWORD code)
{
    // Finds the first entry whose code is not below the one asked for, which need not be a match:
    // code 1 has no entry and lands on ERROR_FILE_NOT_FOUND, which is 2.
    auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                               [](const SErrorText& e, DWORD c) { return e.code < c; });
    // The test for the end must come first, as a code above the last entry leaves nothing to look
    // at.
    if (it == std::end(kTexts) || it->code != code) return {};
    std::string text(it->text);
    // Messages from the platform's FormatMessage end in a carriage return and line feed too.
    // Adding them here keeps them out of the table: code 5 gives "Access is denied." and these two
    // characters, 19 in all.
    text += "\r\n";
    return text;
}

}  // namespace mevo
