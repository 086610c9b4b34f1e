// The application's main screen: keeps the launch screen over the web view until the page has loaded.
#pragma once
#include "TSRViewController.h"

class MainViewController : public TSRViewController {
public:
    void viewDidLoad() override;
};
