#pragma once

// The sounds page's tone pickers: the two fixed tone lists, their previews, and the stop when the
// page goes. Every switch is the settings controller's.
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class SettingsController;

class SoundsSectionState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{id, title, description}] in the order shown.
    Q_PROPERTY(QVariantList ringtones READ ringtones CONSTANT)
    Q_PROPERTY(QVariantList ringbacks READ ringbacks CONSTANT)
    Q_PROPERTY(SettingsController *controller READ controller WRITE setController NOTIFY controllerChanged)

public:
    explicit SoundsSectionState(QObject *parent = nullptr);
    // The page went: a ringtone preview still sounding stops with it.
    ~SoundsSectionState() override;

    [[nodiscard]] static QVariantList ringtones();
    [[nodiscard]] static QVariantList ringbacks();
    [[nodiscard]] SettingsController *controller() const { return _controller; }
    void setController(SettingsController *controller);

    // The id shown as chosen: the normalised one.
    Q_INVOKABLE static QString shownRingtone(const QString &id);
    Q_INVOKABLE static QString shownRingback(const QString &id);
    Q_INVOKABLE void chooseRingtone(const QString &id);
    Q_INVOKABLE void chooseRingback(const QString &id);
    Q_INVOKABLE static void previewRingtone(const QString &id);
    Q_INVOKABLE static void previewRingback(const QString &id);

signals:
    void controllerChanged();

private:
    QPointer<SettingsController> _controller;
};

} // namespace zelmor
