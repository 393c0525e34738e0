// Every region the phone library knows, with its Russian name, calling code and flag, built once.
import { getCountries, getCountryCallingCode } from 'libphonenumber-js/min';

export interface Country {
  /** Two-letter region code. */
  code: string;
  name: string;
  /** "+" and the calling code. */
  dialCode: string;
  /** The address of the 3:2 flag picture among the page's files. */
  flag?: string;
}

// The pictures stay files of their own: only their addresses are in the script.
const FLAG_FILES = import.meta.glob<string>(
  '../../../../node_modules/country-flag-icons/3x2/*.svg',
  {
    query: '?no-inline&url',
    import: 'default',
    eager: true,
  },
);

const FLAGS = new Map(
  Object.entries(FLAG_FILES).map(([path, url]) => [/([A-Z]{2})\.svg$/.exec(path)?.[1] ?? '', url]),
);

function regionNames(): (code: string) => string {
  let names: Intl.DisplayNames | undefined;
  try {
    names = new Intl.DisplayNames(['ru'], { type: 'region' });
  } catch {
    names = undefined;
  }
  return (code) => {
    try {
      return names?.of(code) ?? code;
    } catch {
      return code;
    }
  };
}

function buildCountries(): Country[] {
  const nameOf = regionNames();
  const collator = new Intl.Collator('ru');
  return getCountries()
    .map((code): Country => {
      const country: Country = {
        code,
        name: nameOf(code),
        dialCode: `+${getCountryCallingCode(code)}`,
      };
      const flag = FLAGS.get(code);
      if (flag !== undefined) country.flag = flag;
      return country;
    })
    .sort((a, b) => collator.compare(a.name, b.name));
}

export const COUNTRIES: readonly Country[] = buildCountries();

export const POPULAR: readonly string[] = ['RU', 'BY', 'KZ', 'UZ', 'AM', 'GE', 'RS', 'DE', 'US'];

const BY_CODE = new Map(COUNTRIES.map((country) => [country.code, country]));

/** The entry for `code`, or the first of the list when the code is unknown. */
export function findCountry(code: string): Country {
  return BY_CODE.get(code) ?? (COUNTRIES[0] as Country);
}

/** The region of the web view's language after likely-subtag expansion, when the list has it. */
export function defaultCountry(language: string = navigator.language): string {
  let region: string | undefined;
  try {
    region = new Intl.Locale(language).maximize().region;
  } catch {
    region = undefined;
  }
  return region !== undefined && BY_CODE.has(region) ? region : 'RU';
}

export interface PickerList {
  /** The popular regions, shown first while there is no query. */
  popular: Country[];
  rest: Country[];
}

/** The picker's rows for the search text. */
export function filterCountries(text: string): PickerList {
  const query = text.trim().toLowerCase().replace(/^\+/, '');
  if (query === '') {
    const popular = POPULAR.map(findCountry);
    const shown = new Set(POPULAR);
    return { popular, rest: COUNTRIES.filter((country) => !shown.has(country.code)) };
  }
  return {
    popular: [],
    rest: COUNTRIES.filter(
      (country) =>
        country.name.toLowerCase().includes(query) ||
        country.dialCode.slice(1).startsWith(query) ||
        country.code.toLowerCase() === query,
    ),
  };
}
