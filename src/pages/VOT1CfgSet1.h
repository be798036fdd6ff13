// The parameter window of the VOT-1 protocol version 1.0: the two shunt
// coefficients and the limits of five analogue inputs.
#pragma once

#include "pages/VOT1CfgForm.h"

class TVOT1CfgSet1Form : public TVOT1CfgForm {
    Q_OBJECT
public:
    TVOT1CfgSet1Form();
    QString ConfirmText() const override;
};

extern TVOT1CfgSet1Form* VOT1CfgSet1Form;
