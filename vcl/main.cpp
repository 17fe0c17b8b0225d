/*
 * Creates the dialogs first, since application and form both receive them, then runs the event
 * loop.
 */
#include "Application.h"
#include "Dialogs.h"
#include "MainForm.h"

int main(int argc, char** argv)
{
    QtDialogs dialogs;
    VclApplication app(argc, argv, dialogs);
    app.trySetQuartzStyle();
    TForm1 Form1(dialogs);
    dialogs.setMainWindow(&Form1);
    Form1.show();
    return app.exec();
}
