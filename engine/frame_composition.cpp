// Composition of the decoded frame into the output frame: orientation and signature strip.
#include "engine/editor_engine.h"

void EditorEngine::composeFrame()
{
    // TODO(frame composition): copy the reader's locked frame into frameBits by the formula of
    // orientation and lay the signature strip over the bottom 16 rows when signatureOn.
}

void EditorEngine::buildSignatureStrip()
{
    // TODO(frame composition): draw the signature text, white on black, into a frameWidth x 16
    // signatureBitmap.
}
