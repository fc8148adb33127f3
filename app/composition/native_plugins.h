#pragma once

#include <QString>
#include <QStringList>

#include <span>

namespace zelmor {

class DeepLinkSource;

// What the program hands to every native plug-in when it registers: the program's own objects
// that a plug-in serves, and a record of what each one hooked.
class NativePluginRegistrar
{
public:
    explicit NativePluginRegistrar(DeepLinkSource *links = nullptr)
        : _links(links)
    { }

    // The one-instance link socket; a registration that needs it and finds none throws.
    [[nodiscard]] DeepLinkSource &links() const;

    // Records what the plug-in `name` hooked ("" when it has nothing to hook here).
    void note(const QString &name, const QString &hooked);
    [[nodiscard]] const QStringList &names() const { return _names; }
    [[nodiscard]] QString hooked(const QString &name) const;

private:
    DeepLinkSource *_links;
    QStringList _names;
    QStringList _hooked;
};

struct NativePlugin
{
    const char *name;
    // Hooks the plug-in's service; answers what it hooked, "" when nothing here.
    QString (*registerWith)(NativePluginRegistrar &registrar);
};

// The native plug-ins in the order they are registered.
std::span<const NativePlugin> nativePlugins();

// Registers every native plug-in, in order, each under its own name.
void registerNativePlugins(NativePluginRegistrar &registrar);

} // namespace zelmor
