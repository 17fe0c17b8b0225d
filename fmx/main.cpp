#include "Main.h"
#include "Application.h"
#include "Dialogs.h"

int main(int argc, char** argv)
{
    QtDialogs dialogs;
    Application app(argc, argv, dialogs);
    TForm_Main Form_Main(dialogs);
    dialogs.setMainWindow(&Form_Main);
    // A tool window does not end the program by itself when it closes.
    QObject::connect(&Form_Main, &TForm_Main::closed, &app, &QCoreApplication::quit);
    Form_Main.show();
    return app.exec();
}
