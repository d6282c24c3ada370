# Third-party headers that most of the tree includes. Only headers from outside the project: a
# change to one of ours must not rebuild everything.
set(tavrik_common_headers
    <algorithm> <array> <chrono> <cmath> <functional> <memory> <optional> <stdexcept> <utility>
    <vector>
    <QAbstractButton> <QApplication> <QByteArray> <QColor> <QDir> <QEvent> <QFile> <QHBoxLayout>
    <QImage> <QKeyEvent> <QLabel> <QList> <QNetworkAccessManager> <QNetworkReply> <QObject>
    <QPainter> <QPainterPath> <QPointer> <QPushButton> <QScrollArea> <QString> <QStringList>
    <QStyle> <QTimer> <QVBoxLayout> <QVariantAnimation> <QWidget>
    <qcoro/qcorotask.h> <qcoro/qcorosignal.h>
    <nlohmann/json.hpp>)

# Clang loads a precompiled header lazily and spares each file the parse of Qt, QCoro and
# nlohmann::json. GCC reads its whole precompiled header (a quarter of a gigabyte) into every file,
# which costs a small file more than the parse it saves, so GCC builds without.
function(tavrik_precompile_headers target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_precompile_headers(${target} PRIVATE ${tavrik_common_headers} ${ARGN})
    endif()
endfunction()

# `target` takes the precompiled headers of `owner`, whose compile definitions and options it
# shares.
function(tavrik_reuse_precompiled_headers target owner)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
endfunction()
