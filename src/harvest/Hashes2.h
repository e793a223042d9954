#pragma once
// Keyed hash tables of the expression evaluator: a fixed table of 128 buckets whose records point
// into a value array kept by the derived class. Freed value slots are reused, last freed first.
// Keys are compared exactly; callers upper-case them first.

#include "harvest/ExprValue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>
#include <vector>

namespace torvane {

class EHashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EHashInvalidKeyError : public EHashError {
public:
    using EHashError::EHashError;
};
class EHashFindError : public EHashError {
public:
    using EHashError::EHashError;
};

struct THashRecord {
    quint32 hash = 0;
    int itemIndex = 0;
    QString key;
};

class THash {
public:
    static constexpr int kBuckets = 128;

    THash() = default;
    virtual ~THash() = default;

    // The hash of a key: over its GBK bytes; an empty key throws EHashInvalidKeyError.
    static quint32 HashOf(const QString& key);

    bool Exists(const QString& key) const;
    // Removes a key; its value slot is freed for reuse. False when it was absent.
    bool Remove(const QString& key);
    void Clear();
    int Count() const { return m_count; }
    QStringList Keys() const;

protected:
    // Index of the key's value slot, or -1.
    int findItem(const QString& key) const;
    // Index of the key's value slot, made when the key is new (*added tells).
    int addItem(const QString& key, bool* added);

    // Slots of the derived value array, in this order.
    virtual void ClearItem(int i) = 0;
    virtual void CopyItem(int from, int to) = 0;
    virtual void SetItemCount(int n) = 0;
    virtual void ClearItems() = 0;
    virtual int HighestItem() const = 0;

private:
    std::vector<THashRecord> m_buckets[kBuckets];
    std::vector<int> m_freed;
    int m_count = 0;
};

class TIntegerHash : public THash {
public:
    void SetItem(const QString& key, qint32 value);
    // The value of a key; throws EHashFindError when absent.
    qint32 Item(const QString& key) const;
    // The value of a key, or def when absent.
    qint32 Value(const QString& key, qint32 def = 0) const;

protected:
    void ClearItem(int i) override { m_items[size_t(i)] = 0; }
    void CopyItem(int from, int to) override { m_items[size_t(to)] = m_items[size_t(from)]; }
    void SetItemCount(int n) override { m_items.resize(size_t(n)); }
    void ClearItems() override { m_items.clear(); }
    int HighestItem() const override { return int(m_items.size()) - 1; }

private:
    std::vector<qint32> m_items;
};

// The identifier table of the evaluator.
class TIdenHash : public TIntegerHash {};

class TVariantHash : public THash {
public:
    void SetItem(const QString& key, const ExprValue& value);
    // The value of a key; throws EHashFindError ("Key "K" not found") when absent.
    ExprValue Item(const QString& key) const;

protected:
    void ClearItem(int i) override { m_items[size_t(i)] = ExprValue(); }
    void CopyItem(int from, int to) override { m_items[size_t(to)] = m_items[size_t(from)]; }
    void SetItemCount(int n) override { m_items.resize(size_t(n)); }
    void ClearItems() override { m_items.clear(); }
    int HighestItem() const override { return int(m_items.size()) - 1; }

private:
    std::vector<ExprValue> m_items;
};

} // namespace torvane
