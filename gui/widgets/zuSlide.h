// The slide step shared by panels and multi-forms: a slide starts at 1 pixel
// per step, doubles to 2 after four steps and to 4 after four more, drops to
// 2 within 8 pixels and to 1 within 2 pixels of the target, and stops exactly
// on it.  Answers 2 while a slide runs (also on the step that arrives), 0
// when the speed is 0.
#pragma once

template <class Pos>
inline int zu_slideStep(int target, Pos& position, short& speed, unsigned short& counter) {
  const int v = speed;
  if (v == 0) return 0;
  const int pos = position;
  if ((v > 0 && pos + v >= target) || (v < 0 && pos + v <= target)) {
    position = static_cast<Pos>(target);
    speed = 0;
    counter = 0;
    return 2;
  }
  const int d = target > pos ? target - pos : pos - target;
  const int s = v > 0 ? 1 : -1;
  const int av = v > 0 ? v : -v;
  auto accelerate = [&] {
    if (counter > 3) {
      speed = static_cast<short>(2 * v);
      counter = 0;
    }
  };
  if (av == 1) {
    accelerate();
  } else if (d <= 2) {
    speed = static_cast<short>(s);
    counter = 0;
  } else if (av == 2) {
    accelerate();
  } else if (d <= 8) {
    speed = static_cast<short>(2 * s);
    counter = 0;
  }
  position = static_cast<Pos>(pos + speed);
  ++counter;
  return 2;
}
