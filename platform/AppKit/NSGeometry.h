// Stand-in for the platform's geometry types: points, sizes and rectangles
// in points, y counted upwards from the bottom.
#pragma once

#include <string>

typedef double CGFloat;

struct NSPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    bool operator==(const NSPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const NSPoint& o) const { return !(*this == o); }
};

struct NSSize {
    CGFloat width = 0;
    CGFloat height = 0;
    bool operator==(const NSSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const NSSize& o) const { return !(*this == o); }
};

struct NSRect {
    NSPoint origin;
    NSSize size;
    bool operator==(const NSRect& o) const { return origin == o.origin && size == o.size; }
    bool operator!=(const NSRect& o) const { return !(*this == o); }
};

typedef NSPoint CGPoint;
typedef NSSize CGSize;
typedef NSRect CGRect;

inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h)
{
    return NSRect{{x, y}, {w, h}};
}
inline NSSize NSMakeSize(CGFloat w, CGFloat h)
{
    return NSSize{w, h};
}
inline NSPoint NSMakePoint(CGFloat x, CGFloat y)
{
    return NSPoint{x, y};
}
inline CGFloat NSMinY(const NSRect& r)
{
    return r.origin.y;
}
inline CGFloat NSMaxY(const NSRect& r)
{
    return r.origin.y + r.size.height;
}
inline CGFloat NSWidth(const NSRect& r)
{
    return r.size.width;
}
inline CGFloat NSHeight(const NSRect& r)
{
    return r.size.height;
}
// True when the rectangle has no area.
inline bool NSIsEmptyRect(const NSRect& r)
{
    return !(r.size.width > 0 && r.size.height > 0);
}

// "{{x, y}, {w, h}}" with the numbers in their shortest form.
std::string NSStringFromRect(const NSRect& r);
std::string NSStringFromSize(const NSSize& s);
