-- The engine hands the texts it shows (a fatal error's box, dates) to the
-- game's TranslateText in their bracketed form, "[[ID][default text][context]]".
-- The demo has no language tables: a text shows as its default; a text of
-- another form shows as it is.
local translate = {}

function translate.Default(text)
  text = tostring(text)
  local open = string.find(text, "[[", 1, true)
  local first = string.find(text, "][", 1, true)
  if not open or not first or first < open then
    return text
  end
  local last, at = first, string.find(text, "][", first + 1, true)
  while at do
    last, at = at, string.find(text, "][", at + 1, true)
  end
  if last == first then
    return text
  end
  return string.sub(text, first + 2, last - 1)
end

TranslateText = translate.Default

return translate
