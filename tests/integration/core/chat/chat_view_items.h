#pragma once

// Finding the chat views' items by objectName, and the figures' percentiles.
#include "bench_figures.h"

#include <QQuickItem>

#include <algorithm>
#include <vector>

namespace zelmor::testing {

// The first item of that name under `root` (itself included), shown or not.
inline QQuickItem *findIn(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findIn(child, name))
            return found;
    return nullptr;
}

// Every shown item of that name under `root`, in tree order.
inline QList<QQuickItem *> allIn(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    if (!root)
        return out;
    if (root->objectName() == name && root->isVisible())
        out << root;
    for (QQuickItem *child : root->childItems())
        out << allIn(child, name);
    return out;
}

} // namespace zelmor::testing
