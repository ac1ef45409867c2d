// An ICC profile's conversion to sRGB through the colour-management component (Little CMS, bound
// at run time). A transform that could not be made (no component, a profile the library refuses,
// a profile whose colour model does not match the component count) is simply not valid; its
// colour space then converts through its alternate.
#pragma once

#include <cstdint>
#include <memory>

class LLittleCmsComponent;

class LICCTransform {
 public:
  // profile: the ICC bytes; components: the colour space's N (1 grey, 3 RGB, 4 CMYK).
  LICCTransform(const uint8_t* profile, uint64_t length, int components);
  ~LICCTransform();
  LICCTransform(const LICCTransform&) = delete;
  LICCTransform& operator=(const LICCTransform&) = delete;

  bool IsValid() const { return made && made->transform != nullptr; }
  int GetComponentCount() const { return components; }
  // pixels x components bytes in, pixels x 3 bytes of sRGB out.
  void Convert(const uint8_t* input, uint8_t* rgb, uint64_t pixels) const;

  // The library's profiles and transform, shared by every transform of the same profile bytes
  // (made without the library's pixel cache, so threads may use one at once).
  struct Made {
    ~Made();
    const LLittleCmsComponent* cms = nullptr;
    void* inputProfile = nullptr;
    void* outputProfile = nullptr;
    void* transform = nullptr;
  };

 private:
  std::shared_ptr<const Made> made;
  int components = 0;
};
