// The program built with a top-level view that cannot be created.
#include "app_entry.h"

int main(int argc, char **argv)
{
    return zelmor::runApplication(argc, argv, QUrl::fromLocalFile(QStringLiteral(ZELMOR_BROKEN_VIEW)));
}
