#pragma once

// A read-only reference to either kind of connector profile: an inventory source or a
// POS/website destination. Every catalog, check and runtime operation that accepts "a
// connector" takes a ConnectorRef, which converts implicitly from both records. The
// referenced record must outlive the reference.

#include "core/profile/models.h"
#include "core/profile/text_map.h"

#include <QString>

namespace kestrova {

class ConnectorRef {
public:
    ConnectorRef(const SourceProfile& source) : source_(&source) {}
    ConnectorRef(const DestinationProfile& destination) : destination_(&destination) {}

    bool is_source() const { return source_ != nullptr; }
    const SourceProfile* source() const { return source_; }
    const DestinationProfile* destination() const { return destination_; }

    const QString& name() const { return source_ ? source_->name : destination_->name; }
    // A source's access_method, a destination's connection_type.
    const QString& connection_type() const {
        return source_ ? source_->access_method : destination_->connection_type;
    }
    // The details map (field_mapping).
    const TextMap& details() const { return source_ ? source_->field_mapping : destination_->field_mapping; }

private:
    const SourceProfile* source_ = nullptr;
    const DestinationProfile* destination_ = nullptr;
};

}  // namespace kestrova
