#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace kestrova {

// Text-to-text map that keeps the order in which keys were first inserted. Maps in the
// profile are small (a few dozen keys), so lookups are linear.
class TextMap {
public:
    using Entry = std::pair<QString, QString>;
    using const_iterator = std::vector<Entry>::const_iterator;

    TextMap() = default;
    TextMap(std::initializer_list<Entry> entries) {
        for (const auto& e : entries) set(e.first, e.second);
    }

    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The value of `key`, or `fallback` when the key is absent.
    QString value(const QString& key, const QString& fallback = {}) const {
        const Entry* e = find(key);
        return e ? e->second : fallback;
    }
    const QString* find_value(const QString& key) const {
        const Entry* e = find(key);
        return e ? &e->second : nullptr;
    }
    // Sets `key`; an existing key keeps its position.
    void set(const QString& key, const QString& value) {
        for (auto& e : entries_) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
        entries_.emplace_back(key, value);
    }
    bool remove(const QString& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const TextMap&) const = default;

private:
    const Entry* find(const QString& key) const {
        for (const auto& e : entries_)
            if (e.first == key) return &e;
        return nullptr;
    }

    std::vector<Entry> entries_;
};

}  // namespace kestrova
