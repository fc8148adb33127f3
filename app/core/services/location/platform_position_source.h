#pragma once

class QGeoPositionInfoSource;

namespace zelmor {

// A new source of the platform's positions (the caller owns it), or none when there is none.
QGeoPositionInfoSource *createPlatformPositionSource();

} // namespace zelmor
