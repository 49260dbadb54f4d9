// Program entry: until the main window lands this shows an empty window titled with the program's name.
#include "AllFormats.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrom Viewer");
    RegisterAllFormats();
    QWidget window;
    window.setWindowTitle("Kestrom Viewer");
    window.resize(800, 600);
    window.show();
    int code = app.exec();
    UnregisterAllFormats();
    return code;
}
