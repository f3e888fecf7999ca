/*
 * Shows a small text box next to the mouse for widgets that act as pop-up holders. PopUpDisplay is
 * a label sized to its text and painted by the holder's painter or a default white box.
 * PopUpDisplayManager listens to mouse events of the watched parent and its children and finds the
 * holder under the mouse on entry. It merges the default settings with that holder's settings and
 * shows the box after a delay. Mouse positions are queued in a PositionRing, and a 50 ms timer
 * places the box at only the newest one, kept inside the settings' area.
 */
#include "PopUpDisplay.h"

#include <ui/infra/MouseEventPassThrough.h>

namespace vdn
{
namespace
{
void paintDefaultBox (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.drawRect (area, 1);
}

PopUpDisplayHolder* holderOf (juce::Component* c)
{
    return dynamic_cast<PopUpDisplayHolder*> (c);
}
} // namespace

//==============================================================================
PopUpDisplay::PopUpDisplay()
    : defaultPainter (paintDefaultBox),
      painter (defaultPainter)
{
    label.setName ("PopUpDisplayLabel");
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    // Neither the label nor the box takes clicks, though children may, so the box does not steal
    // mouse events from widgets underneath.
    label.setInterceptsMouseClicks (false, true);
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (label);
    setSize (100, 20);
}

PopUpDisplay::~PopUpDisplay()
{
    leaveRenderTree();
}

void PopUpDisplay::setHolder (PopUpDisplayHolder* holder)
{
    // Nothing is redone when the same holder is set again and getHolder has not dropped it.
    if (holder == getHolder() && holder == currentHolder)
        return;

    currentHolder = holder;
    holderComponent = dynamic_cast<juce::Component*> (holder);
    // Remembers that the holder was a component, so getHolder can drop it once holderComponent
    // reads null.
    holderIsComponent = holderComponent != nullptr;

    if (holder == nullptr)
    {
        setText ({});
        resetPainter();
        return;
    }

    setText (holder->getPopUpText());
    applyHolderPainter();
}

PopUpDisplayHolder* PopUpDisplay::getHolder()
{
    if (holderIsComponent && holderComponent == nullptr)
        currentHolder = nullptr;

    return currentHolder;
}

void PopUpDisplay::setText (const juce::String& text)
{
    label.setText (text, juce::sendNotification);

    const auto font = label.getFont();
    // The box is the text's size plus 8 pixels each way; for example, text 52 wide in a font 14
    // high gives 60 x 22.
    setSize ((int) ((float) font.getStringWidth (text) + 8.0f), (int) (font.getHeight() + 8.0f));
    // Empty text hides the box, which also resets the painter through visibilityChanged.
    setVisible (text.isNotEmpty());
}

void PopUpDisplay::resetPainter()
{
    {
        // The painter is read under the same lock in paintContent, so it is swapped whole under
        // the lock.
        const juce::SpinLock::ScopedLockType lock (painterLock);
        painter = defaultPainter;
    }

    requestRepaint (true);
}

void PopUpDisplay::applyHolderPainter()
{
    auto* holder = getHolder();

    // A holder without a painter of its own gets the default box.
    if (holder == nullptr || ! holder->painter)
    {
        resetPainter();
        return;
    }

    {
        const juce::SpinLock::ScopedLockType lock (painterLock);
        painter = holder->painter;
    }

    requestRepaint (true);
}

void PopUpDisplay::paintContent (juce::Graphics& g, juce::Rectangle<int>)
{
    Painter toUse;

    {
        const juce::SpinLock::ScopedLockType lock (painterLock);
        // A copy is taken under the lock and called outside it, so the painter can be replaced
        // while painting runs.
        toUse = painter;
    }

    if (toUse)
        toUse (g, { 0, 0, getWidth(), getHeight() });
}

void PopUpDisplay::onResized()
{
    label.setBounds (0, 0, getWidth(), getHeight());
}

void PopUpDisplay::visibilityChanged()
{
    CachedImageComponent<juce::Component>::visibilityChanged();

    // A hidden box forgets the holder's painter, so the next holder starts from the default.
    if (! isVisible())
        resetPainter();
}

//==============================================================================
bool PopUpDisplayManager::PositionRing::push (juce::Point<int> p)
{
    const auto write = writeIndex.load();
    // One slot always stays empty to tell a full ring from an empty one, so capacity 8 holds at
    // most 7 positions.
    const auto next = (write + 1) % capacity;

    // When the ring is full the new position is dropped, not the oldest.
    if (next == readIndex.load())
        return false;

    slots[(size_t) write] = p;
    writeIndex.store (next);
    return true;
}

bool PopUpDisplayManager::PositionRing::takeNewest (juce::Point<int>& newest)
{
    const auto read = readIndex.load();
    const auto write = writeIndex.load();

    if (read == write)
        return false;

    // Only the slot just before writeIndex is read; setting readIndex to write then discards every
    // older position at once.
    newest = slots[(size_t) ((write + capacity - 1) % capacity)];
    readIndex.store (write);
    return true;
}

int PopUpDisplayManager::PositionRing::getNumWaiting() const
{
    // Adding capacity keeps the difference positive; for example, capacity 8, write 2 and read 6
    // give (2 - 6 + 8) % 8 = 4.
    return (writeIndex.load() - readIndex.load() + capacity) % capacity;
}

//==============================================================================
PopUpDisplayManager::PopUpDisplayManager (juce::Component& parentToWatch)
    : display (std::make_unique<PopUpDisplay>()),
      parent (&parentToWatch)
{
    defaultSettings.textColour = juce::Colours::black;
    defaultSettings.offset = juce::Point<int> (8, 8);
    defaultSettings.delayMs = 50;
    defaultSettings.parent = &parentToWatch;
    defaultSettings.followDrag = false;
    defaultSettings.justification = juce::Justification (juce::Justification::left | juce::Justification::top);
    // Starts from the defaults alone; mouseEnter merges them again before each holder's own
    // settings.
    currentSettings.mergeFrom (defaultSettings);

    // The second argument makes the manager hear mouse events from every nested child of the
    // parent as well.
    parentToWatch.addMouseListener (this, true);

    showTimer.action = [this] { showTimerTick(); };
    moveTimer.action = [this] { moveTimerTick(); };
    // The move timer runs for the manager's whole life and places the box at most once per tick.
    moveTimer.start (50);
}

PopUpDisplayManager::~PopUpDisplayManager()
{
    // Both timers are stopped first, since their actions call back into this object.
    moveTimer.stopTimer();
    showTimer.stopTimer();

    if (auto* p = parent.getComponent())
        p->removeMouseListener (this);
}

PopUpDisplayHolder* PopUpDisplayManager::getCurrentHolder() const
{
    return holderOf (currentComponent.getComponent());
}

juce::Point<int> PopUpDisplayManager::positionInParent (const juce::MouseEvent& e) const
{
    if (auto* p = parent.getComponent())
        return e.getEventRelativeTo (p).getPosition();

    return e.getPosition();
}

void PopUpDisplayManager::offerPosition (const juce::MouseEvent& e)
{
    positions.push (positionInParent (e));
}

void PopUpDisplayManager::mouseEnter (const juce::MouseEvent& e)
{
    showTimer.stopTimer();

    const auto position = positionInParent (e);

    auto* under = e.originalComponent;

    // A pass-through component stands in for its target, so the target's holder is used.
    if (auto* passThrough = dynamic_cast<MouseEventPassThrough*> (under))
        under = passThrough->getTarget();

    auto* holder = holderOf (under);

    if (holder == nullptr || ! holder->popUpEnabled)
    {
        // The holder is cleared only when one is set, which also empties the text and hides the
        // box.
        if (display->getHolder() != nullptr || display->currentHolder != nullptr)
            display->setHolder (nullptr);

        return;
    }

    display->toFront();

    currentComponent = under;
    currentSettings.mergeFrom (defaultSettings);
    // Merged after the defaults, so this holder's settings are applied on top of them.
    currentSettings.mergeFrom (holder->popUpSettings);

    display->setHolder (holder);

    if (currentSettings.textColour.has_value())
        display->label.setColour (juce::Label::textColourId, *currentSettings.textColour);

    if (currentSettings.font.has_value())
        display->label.setFont (*currentSettings.font);

    // Hidden until showTimerTick; without a delay no show timer is started here.
    display->setVisible (false);
    // Queued for moveTimerTick, which places the box at the entry point before it shows.
    positions.push (position);

    if (currentSettings.delayMs.has_value())
        showTimer.start (*currentSettings.delayMs);
}

void PopUpDisplayManager::mouseMove (const juce::MouseEvent& e)
{
    if (getCurrentHolder() != nullptr)
        offerPosition (e);
}

void PopUpDisplayManager::mouseDrag (const juce::MouseEvent& e)
{
    auto* holder = getCurrentHolder();

    // Drags move the box only when the merged settings ask for followDrag.
    if (holder != nullptr && holder->popUpEnabled && currentSettings.followDrag.value_or (false))
        offerPosition (e);
}

void PopUpDisplayManager::mouseExit (const juce::MouseEvent&)
{
    // The box stays where it is; the next entry into a widget decides whether it shows.
    currentComponent = nullptr;
}

void PopUpDisplayManager::showTimerTick()
{
    // A single shot: the timer is stopped on its first tick.
    showTimer.stopTimer();

    // An empty text would show an empty box.
    if (display->label.getText().isNotEmpty())
        display->setVisible (true);
}

void PopUpDisplayManager::moveTimerTick()
{
    juce::Point<int> newest;

    if (positions.takeNewest (newest))
        placeDisplay (newest);
}

void PopUpDisplayManager::placeDisplay (juce::Point<int> mouse)
{
    // The holder's current text first, so that the box is placed at the size it will have.
    if (auto* holder = display->getHolder())
        display->setText (holder->getPopUpText());

    const auto w = display->getWidth();
    const auto h = display->getHeight();
    auto bx = display->getX();
    auto by = display->getY();
    // Without an offset the box keeps its present position, and a right or bottom justification
    // subtracts nothing for the offset.
    const auto offset = currentSettings.offset.value_or (juce::Point<int>());

    if (currentSettings.offset.has_value())
    {
        bx = mouse.x + offset.x;
        by = mouse.y + offset.y;
    }

    if (currentSettings.justification.has_value())
    {
        const auto justificationFlags = currentSettings.justification->getFlags();

        if ((justificationFlags & juce::Justification::left) == 0)
        {
            // Right-justified boxes end the offset's width left of the mouse; for example, mouse x
            // 100, offset 8 and width 60 give x 32. Centred ones put the mouse at the middle: 100
            // - 30 = 70.
            if ((justificationFlags & juce::Justification::right) != 0)
                bx = mouse.x - offset.x - w;
            else if ((justificationFlags & juce::Justification::horizontallyCentred) != 0)
                bx = mouse.x - w / 2;
        }

        if ((justificationFlags & juce::Justification::top) == 0)
        {
            if ((justificationFlags & juce::Justification::bottom) != 0)
                by = mouse.y - offset.y - h;
            else if ((justificationFlags & juce::Justification::verticallyCentred) != 0)
                by = mouse.y - h / 2;
        }
    }

    juce::Rectangle<int> box (bx, by, w, h);

    if (currentSettings.parent.has_value() && *currentSettings.parent != nullptr)
    {
        if (auto* managerParent = parent.getComponent())
        {
            // The area component's own extent, seen from the manager's parent.
            auto* area = *currentSettings.parent;
            // The area is measured in the manager parent's coordinates, the same space as the
            // mouse positions.
            const auto bounding = managerParent->getLocalArea (area, area->getLocalBounds());

            // Pushed back inside the area, and shrunk to it when larger.
            box = { juce::jlimit (bounding.getX(), bounding.getX() + juce::jmax (0, bounding.getWidth() - w), box.getX()),
                    juce::jlimit (bounding.getY(), bounding.getY() + juce::jmax (0, bounding.getHeight() - h), box.getY()),
                    juce::jmin (w, bounding.getWidth()),
                    juce::jmin (h, bounding.getHeight()) };
        }
    }

    display->setBounds (box);
}
} // namespace vdn
