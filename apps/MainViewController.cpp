/*
 * Makes the launch view, if there is one, fully opaque after the base class's own viewDidLoad.
 */
#include "MainViewController.h"

#include "platform/View.h"

void MainViewController::viewDidLoad() {
    TSRViewController::viewDidLoad();
    if (launchView()) launchView()->setAlpha(1);
}
