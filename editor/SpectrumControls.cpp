/*
 * Builds the spectrum view's handle layer and keeps each handle in step with the state tree. The
 * constructor loads every picture, then creates one handle per item, binds it to its parameters
 * and gives it press, double-click, hover and paint callbacks. Tree changes reach
 * valueTreePropertyChanged on any thread: on/off and key-listen changes are passed to reactions
 * that run showItemSwitch or showKeyListenState on the message thread, while a change of the
 * current item only swaps the atomic copy and asks for redraws. Painting picks a picture from that
 * copy and the handle's enabled flag.
 */
#include "SpectrumControls.h"

#include "editor/EditorImageBank.h"

#include <core/Constants.h>
#include <core/StateTreeLock.h>
#include <ui/infra/VDNLook.h>

namespace
{
    constexpr int highPassHandle = 6;
    constexpr int lowPassHandle = 7;

    /** What a handle's mark is called in its pictures' names. */
    juce::String markName (int handle)
    {
        // Handles 0 to 5 are named by band number (0 gives "1"), the two end filters by the side
        // their mark points to.
        if (handle == highPassHandle)
            return "right";

        if (handle == lowPassHandle)
            return "left";

        return juce::String (handle + 1);
    }
}

juce::String SpectrumControls::imageName (int handle, Look look)
{
    // For example handle 6 disabled gives "Dot_right_grey_btn_png", handle 0 selected
    // "Dot_1_active_btn_png".
    const auto form = look == Look::selected ? "_active" : look == Look::disabled ? "_grey" : "";
    return "Dot_" + markName (handle) + form + "_btn_png";
}

SpectrumControls::SpectrumControls (juce::AudioProcessorValueTreeState& apvtsToUse, juce::ValueTree rootTree, int numHandles)
    : state (rootTree),
      apvts (apvtsToUse),
      tooltipWindow (vdn::getSharedTooltipWindow())
{
    // A host's restore may change the tree meanwhile: its listener calls must not meet the
    // handles and their reactions half built.
    const vdn::ScopedStateTreeLock lock (state);

    setName ("Spectrum Controls");
    listenTo (state);

    // The argument is clamped in place: 10 builds 8 handles, -1 builds none.
    numHandles = juce::jlimit (0, maxHandles, numHandles);

    // Pictures are loaded for all eight items, whatever numHandles is, so any handle index is also
    // a valid picture index.
    for (int i = 0; i < maxHandles; ++i)
    {
        normalImages.push_back (EditorImageBank::loadImage (imageName (i, Look::normal)));
        selectedImages.push_back (EditorImageBank::loadImage (imageName (i, Look::selected)));
        disabledImages.push_back (EditorImageBank::loadImage (imageName (i, Look::disabled)));
        jassert (normalImages.back().isValid() && selectedImages.back().isValid() && disabledImages.back().isValid());
    }

    for (int i = 0; i < numHandles; ++i)
    {
        auto* handle = handles.add (new vdn::DraggableControl (*this));
        addAndMakeVisible (handle);

        handle->onMouseDown = [this, i] (bool) { selectHandle (i); };
        handle->onDoubleClick = [this, i] (bool) { toggleHandle (i); };
        handle->paintHandle = [this, i] (juce::Graphics& g, juce::Rectangle<int>, juce::Point<int>, bool, bool, float, bool)
        {
            paintHandleImage (i, g);
        };

        // The summed response outlines the item whose handle is under the mouse.
        handle->onHoverChanged = [this, i] (bool hovered)
        {
            // A leave only clears the index if it still names this handle; an enter on a
            // neighbouring handle that came first is kept.
            if (hovered)
                vdn::setStateProperty (state, MOUSE_OVER_INDEX, i);
            else if ((int) vdn::getStateProperty (state, MOUSE_OVER_INDEX, -1) == i)
                vdn::setStateProperty (state, MOUSE_OVER_INDEX, -1);
        };

        // The hit area is the size of the selected picture.
        handle->setHandleSize (selectedImages[(size_t) i].getWidth(), selectedImages[(size_t) i].getHeight());

        // A parameter id the store lacks leaves that axis unbound instead of failing.
        const auto bind = [&] (const juce::String& id, bool isXAxis)
        {
            if (auto* parameter = vdn::APVTSAttachment::findParameter (apvts, id))
                handle->attachAxis (*parameter, isXAxis);
        };

        if (i < numBands)
        {
            const auto band = juce::String (i + 1);
            // Gain drives y and frequency x; the name is refreshed after each binding.
            bind (band + "_gain", false);
            handle->updateName();
            bind (band + "_freq", true);
            handle->updateName();
            handle->setWheelParameter (apvts, band + "_Q");
        }
        else
        {
            // Handle 6 is the high-pass, 7 the low-pass; end filters move only along x.
            const auto prefix = juce::String (i == highPassHandle ? "highpass" : "lowpass");
            bind (prefix + "_end_cutoff", true);
            handle->setWheelParameter (apvts, prefix + "_end_slope");
        }

        // Enabled state and cursor start from the item's switch; bands read "FILTER_ON", end
        // filters "ENABLED".
        const auto on = (bool) vdn::getStateProperty (itemTree (i), onProperty (i));
        handle->setEnabled (on);
        handle->changesCursor = on;
        handle->paintParameter = 10.0f;

        // One reaction per handle, in handle order, so handleForTree's index selects the matching
        // reaction.
        switchReactions.push_back (std::make_unique<vdn::MessageThreadReaction> (*this, [this, i] { showItemSwitch (i); }));
    }

    // An editor opened while a band is key-listened starts with the end filters' handles disabled.
    showKeyListenState();

    // Read last, so the first paint shows the selected picture on the right handle.
    currentBand = (int) vdn::getStateProperty (state, CURRENT_BAND);
}

SpectrumControls::~SpectrumControls()
{
    // Leaves the render tree and stops tree callbacks before the handles are destroyed, so neither
    // drawing nor a reaction reaches a handle that is gone.
    leaveRenderTree();
    stopListeningToAll();
    // The handles leave the render tree before the pictures they paint go.
    handles.clear();
}

void SpectrumControls::onAddedToParent (juce::Component&, vdn::OpenGLMasterRenderer* masterRenderer)
{
    // Without an OpenGL renderer the handles stay ordinary children, added in the constructor.
    if (masterRenderer == nullptr)
        return;

    for (auto* handle : handles)
        handle->addToParent (*this, masterRenderer, true);
}

void SpectrumControls::onResized()
{
    // Every handle covers the whole layer; each places its own mark inside it.
    for (auto* handle : handles)
        handle->setBounds (getLocalBounds());
}

void SpectrumControls::mouseEnter (const juce::MouseEvent&)
{
    vdn::setStateProperty (state, MOUSE_OVER_SPECTRUM, true);
}

void SpectrumControls::mouseExit (const juce::MouseEvent&)
{
    vdn::setStateProperty (state, MOUSE_OVER_SPECTRUM, false);
}

//==============================================================================
juce::ValueTree SpectrumControls::itemTree (int i) const
{
    // A host's restore may add children to these nodes meanwhile, reallocating their child lists.
    const vdn::ScopedStateTreeLock lock (state);

    // Band i is the i-th child of "BANDS"; any other index picks an end-filter node by type.
    if (i < numBands)
        return state.getChildWithName (BANDS).getChild (i);

    return state.getChildWithName (END_FILTERS).getChildWithName (i == highPassHandle ? END_FILTER_HIGHPASS : END_FILTER_LOWPASS);
}

const juce::Identifier& SpectrumControls::onProperty (int i)
{
    return i < numBands ? FILTER_ON : ENABLED;
}

int SpectrumControls::handleForTree (const juce::ValueTree& tree, const juce::Identifier& property) const
{
    const auto holder = tree.getParent();
    int handle = -1;

    // Handle numbers come from where the tree sits: a band's position among "BANDS", or an end
    // filter's type under "END_FILTERS". Trees elsewhere give -1.
    if (property == FILTER_ON && holder.isValid() && holder == state.getChildWithName (BANDS))
        handle = holder.indexOf (tree);
    else if (property == ENABLED && holder.isValid() && holder == state.getChildWithName (END_FILTERS))
        handle = tree.hasType (END_FILTER_HIGHPASS) ? highPassHandle : tree.hasType (END_FILTER_LOWPASS) ? lowPassHandle : -1;

    // Also rejects items that have no handle when fewer than eight were built.
    if (handle < 0 || handle >= (int) switchReactions.size())
        return -1;

    // Only the first six children of "BANDS" are bands.
    if (property == FILTER_ON && handle >= numBands)
        return -1;

    return handle;
}

int SpectrumControls::keyListenIndex() const
{
    const vdn::ScopedStateTreeLock lock (state);
    return (int) state.getChildWithName (KEY_LISTEN_SUBTREE).getProperty (KEY_LISTEN_BAND_INDEX, -1);
}

bool SpectrumControls::bandIsListenedOrSoloed() const
{
    const vdn::ScopedStateTreeLock lock (state);
    const auto solo = (int) state.getChildWithName (SOLO_SUBTREE).getProperty (SOLO_BAND_INDEX, -1);
    return keyListenIndex() != -1 || solo != -1;
}

//==============================================================================
void SpectrumControls::selectHandle (int i)
{
    // Bands can always be selected; an end filter only while nothing is key-listened or soloed.
    // With band 3 soloed a press on handle 6 changes nothing.
    if (i < numBands || ! bandIsListenedOrSoloed())
    {
        vdn::setStateProperty (state, CURRENT_BAND, i);
        currentBand = i;
    }
}

void SpectrumControls::toggleHandle (int i)
{
    if (bandIsListenedOrSoloed() || ! juce::isPositiveAndBelow (i, handles.size()))
        return;

    auto* handle = handles[i];
    // The handle flips at once; the tree write then triggers showItemSwitch, which sets the same
    // state and the cursor rule.
    const auto on = ! handle->isEnabled();
    handle->setEnabled (on);
    vdn::setStateProperty (itemTree (i), onProperty (i), on);
}

juce::Image SpectrumControls::getShownImage (int i) const
{
    if (! juce::isPositiveAndBelow (i, handles.size()))
        return {};

    // The current item shows its selected picture even while switched off.
    if (i == currentBand.load())
        return selectedImages[(size_t) i];

    return handles[i]->isEnabledForPaint() ? normalImages[(size_t) i] : disabledImages[(size_t) i];
}

void SpectrumControls::paintHandleImage (int i, juce::Graphics& g)
{
    const auto image = getShownImage (i);

    // Drawn at the handle's origin without scaling; an empty clip skips the draw.
    if (image.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageTransformed (image, juce::AffineTransform());
}

//==============================================================================
void SpectrumControls::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Routed through the reaction, since setEnabled touches a component and this call may come
    // from any thread.
    if (property == FILTER_ON || property == ENABLED)
    {
        if (const auto handle = handleForTree (tree, property); handle >= 0)
            switchReactions[(size_t) handle]->trigger();
    }
    else if (property == KEY_LISTEN_BAND_INDEX)
    {
        keyListenReaction.trigger();
    }
    else if (property == CURRENT_BAND && tree == state)
    {
        // Any thread: only atomics change here, and redraw requests are safe from any thread.
        const auto newBand = (int) tree.getProperty (CURRENT_BAND);
        // Swapping returns the old index, so both the previously and the newly selected handles
        // are redrawn.
        const auto oldBand = currentBand.exchange (newBand);
        repaintHandle (oldBand);
        repaintHandle (newBand);
    }
}

void SpectrumControls::showItemSwitch (int i)
{
    if (! juce::isPositiveAndBelow (i, handles.size()))
        return;

    const auto on = (bool) vdn::getStateProperty (itemTree (i), onProperty (i));
    handles[i]->setEnabled (on);
    handles[i]->changesCursor = on;
}

void SpectrumControls::showKeyListenState()
{
    // Only the end-filter handles, from index 6 up to the number built, change here; the band
    // handles keep their state.
    const auto listened = keyListenIndex() != -1;

    for (int i = numBands; i < handles.size(); ++i)
        handles[i]->setEnabled (! listened && (bool) vdn::getStateProperty (itemTree (i), ENABLED));
}

void SpectrumControls::repaintHandle (int i)
{
    // Indices outside the built handles, such as -1, are ignored.
    if (juce::isPositiveAndBelow (i, handles.size()))
        handles[i]->requestRepaint (true);
}
