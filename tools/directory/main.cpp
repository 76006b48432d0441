#include <QCoreApplication>

// The clinic directory stand-in; its endpoints arrive with the clinic-connection work.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return 0;
}
