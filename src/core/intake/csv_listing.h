#pragma once

// What an import of a CSV file would put in each list, as printed lines, without building
// the items: for a large file this is a small part of the memory and the time of import_csv,
// whose routing and titles it follows exactly (same records, same lists, same order, same
// errors). Reads the profile's data; changes and saves nothing.

#include "core/profile/models.h"

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace kestrova {

// The lines of one list in file order, in UTF-8, each "  {identity} | {title}\n" where the
// title is the item's display title ("[no product name]" when it is empty).
struct ImportLines {
    std::size_t count = 0;
    std::vector<std::string> blocks;  // whole lines, one after the other
};

struct ImportListing {
    ImportLines new_items;
    ImportLines duplicate_items;
    ImportLines review_items;
};

inline constexpr const char* NO_PRODUCT_NAME_LINE = "[no product name]";

// Throws kestrova::Error as import_csv does ("FileError", "UnicodeDecodeError", "CsvError").
ImportListing list_csv_import(const QString& path, const SourceProfile& source,
                              const std::vector<InventoryItem>& existing);

namespace detail {
// list_csv_import with `builders` threads building parts besides the caller's and the
// splitting one (0: the whole file on the calling thread), whatever the machine has.
ImportListing list_csv_import(const QString& path, const SourceProfile& source,
                              const std::vector<InventoryItem>& existing, unsigned builders);
}  // namespace detail

}  // namespace kestrova
