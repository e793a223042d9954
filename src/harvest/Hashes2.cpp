/*
 * Maps text keys to slot numbers and leaves the values to the typed hashes, which use the number
 * as an index into their own m_items. Lookups go through findItem and insertions through addItem;
 * both rely on HashOf, which throws on an empty key, so Exists, Remove and Value test for one
 * beforehand.
 */
#include "harvest/Hashes2.h"

#include "base/TextUtil.h"

namespace torvane {

quint32 THash::HashOf(const QString& key)
{
    if (key.isEmpty())
        throw EHashInvalidKeyError("Key cannot be an empty string");
    quint32 h = 0x12345670u;
    for (const char c : ToGbk(key)) {
        // The cast keeps GBK bytes from 0x80 up from being sign-extended. The top four bits are
        // then folded into bits 4 to 7, as the next shift would push them out.
        h = (h << 4) + quint32(static_cast<unsigned char>(c));
        const quint32 top = h & 0xF0000000u;
        if (top != 0)
            h |= top >> 24;
    }
    return h;
}

int THash::findItem(const QString& key) const
{
    const quint32 h = HashOf(key);
    // Different keys can share a bucket and even a hash, so the full key decides.
    for (const THashRecord& r : m_buckets[h & (kBuckets - 1)])
        if (r.hash == h && r.key == key)
            return r.itemIndex;
    return -1;
}

int THash::addItem(const QString& key, bool* added)
{
    const quint32 h = HashOf(key);
    std::vector<THashRecord>& bucket = m_buckets[h & (kBuckets - 1)];
    for (const THashRecord& r : bucket) {
        if (r.hash == h && r.key == key) {
            *added = false;
            return r.itemIndex;
        }
    }
    int index;
    // Freed slots are used before the storage grows, the latest one first: with slots 0 to 2
    // taken, removing the key of slot 1 gives 1 to the next new key.
    if (!m_freed.empty()) {
        index = m_freed.back();
        m_freed.pop_back();
    } else {
        index = HighestItem() + 1;
        SetItemCount(index + 1);
    }
    bucket.push_back({h, index, key});
    ++m_count;
    *added = true;
    return index;
}

bool THash::Exists(const QString& key) const
{
    return !key.isEmpty() && findItem(key) >= 0;
}

bool THash::Remove(const QString& key)
{
    if (key.isEmpty())
        return false;
    const quint32 h = HashOf(key);
    std::vector<THashRecord>& bucket = m_buckets[h & (kBuckets - 1)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->hash == h && it->key == key) {
            // The slot is cleared and noted as free before erase, which invalidates the iterator.
            // Other keys keep their slot numbers.
            ClearItem(it->itemIndex);
            m_freed.push_back(it->itemIndex);
            bucket.erase(it);
            --m_count;
            return true;
        }
    }
    return false;
}

void THash::Clear()
{
    for (auto& bucket : m_buckets)
        bucket.clear();
    // Without this, addItem could hand out a slot number from before the clear.
    m_freed.clear();
    m_count = 0;
    ClearItems();
}

QStringList THash::Keys() const
{
    QStringList keys;
    for (const auto& bucket : m_buckets)
        for (const THashRecord& r : bucket)
            keys << r.key;
    return keys;
}

void TIntegerHash::SetItem(const QString& key, qint32 value)
{
    bool added = false;
    // A known key gets its existing slot back, so setting it again overwrites the value.
    m_items[size_t(addItem(key, &added))] = value;
}

qint32 TIntegerHash::Item(const QString& key) const
{
    const int i = findItem(key);
    if (i < 0)
        throw EHashFindError(QStringLiteral("Key \"%1\" not found").arg(key).toStdString());
    return m_items[size_t(i)];
}

qint32 TIntegerHash::Value(const QString& key, qint32 def) const
{
    if (key.isEmpty())
        return def;
    const int i = findItem(key);
    return i < 0 ? def : m_items[size_t(i)];
}

void TVariantHash::SetItem(const QString& key, const ExprValue& value)
{
    bool added = false;
    m_items[size_t(addItem(key, &added))] = value;
}

ExprValue TVariantHash::Item(const QString& key) const
{
    const int i = findItem(key);
    if (i < 0)
        throw EHashFindError(QStringLiteral("Key \"%1\" not found").arg(key).toStdString());
    return m_items[size_t(i)];
}

} // namespace torvane
