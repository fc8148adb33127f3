#pragma once

#include <QHash>
#include <QList>

#include <optional>

namespace zelmor {

// A bounded memory of values by key that lets go of the earliest stored one when full. Writing a
// key it already holds replaces the value and keeps its place: the picture stores' rule.
template <typename Key, typename Value> class HeldInOrder
{
public:
    explicit HeldInOrder(int capacity)
        : _capacity(capacity)
    { }

    [[nodiscard]] std::optional<Value> find(const Key &key) const
    {
        const auto it = _values.constFind(key);
        if (it == _values.constEnd())
            return std::nullopt;
        return *it;
    }
    [[nodiscard]] bool contains(const Key &key) const { return _values.contains(key); }
    [[nodiscard]] int size() const { return int(_order.size()); }

    void hold(const Key &key, const Value &value)
    {
        if (const auto it = _values.find(key); it != _values.end()) {
            *it = value;
            return;
        }
        while (!_order.isEmpty() && _order.size() >= _capacity)
            _values.remove(_order.takeFirst());
        if (_capacity <= 0)
            return;
        _order << key;
        _values.insert(key, value);
    }

    // Lets go of every key the predicate accepts.
    template <typename Predicate> void forgetIf(Predicate matches)
    {
        _order.removeIf([&](const Key &key) {
            if (!matches(key))
                return false;
            _values.remove(key);
            return true;
        });
    }

    void clear()
    {
        _values.clear();
        _order.clear();
    }

private:
    int _capacity;
    QHash<Key, Value> _values;
    QList<Key> _order; // stored earliest first
};

} // namespace zelmor
