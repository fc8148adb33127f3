# Precompiled headers: the standard and Qt headers that most sources include are parsed once per
# target instead of once per file, which is a third to a half of a sanitized compile.
# -DZELMOR_PCH=OFF builds without them (to see that each file includes what it uses).
option(ZELMOR_PCH "Precompile the headers most sources include" ON)

set(zelmor_pch_common
  <algorithm> <functional> <memory> <optional>
  <QDateTime> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer>
  <QString> <QStringList> <QUrl> <QVariant>)

# zelmor_precompile_headers(<target> [APP] [TESTS]): APP adds the coroutine, QML and Quick item
# headers (for the application library and what links it), TESTS GoogleTest and Qt Test.
function(zelmor_precompile_headers target)
  if(NOT ZELMOR_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "APP;TESTS" "" "" ${ARGN})
  set(headers ${zelmor_pch_common})
  if(ARG_APP)
    list(APPEND headers <QCoroTask> <QtQml/qqmlregistration.h> <QQmlEngine> <QQuickItem>)
  endif()
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <QTemporaryDir> <QtTest/QTest>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
