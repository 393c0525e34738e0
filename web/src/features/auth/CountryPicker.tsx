// The country dialog: a search field over the list of regions, the popular ones first.
import { Check, Search } from 'lucide-react';
import { useMemo, useState } from 'react';
import { cn } from '../../lib/format';
import { Dialog, Input } from '../../ui';
import { filterCountries, type Country } from './countries';
import { Flag } from './Flag';

export interface CountryPickerProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  value: string;
  onSelect: (code: string) => void;
}

export function CountryPicker({ open, onOpenChange, value, onSelect }: CountryPickerProps) {
  const [search, setSearch] = useState('');
  const { popular, rest } = useMemo(() => filterCountries(search), [search]);
  const choose = (code: string) => {
    onSelect(code);
    onOpenChange(false);
    setSearch('');
  };
  const row = (country: Country) => {
    const selected = country.code === value;
    return (
      <li
        key={country.code}
        role="option"
        aria-selected={selected}
        tabIndex={-1}
        onClick={() => choose(country.code)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            choose(country.code);
          }
        }}
        className={cn(
          'focus-ring flex h-11 cursor-pointer items-center gap-3 rounded-xl px-3 text-[15px] transition-colors duration-100',
          selected ? 'bg-accent-soft text-fg' : 'text-fg hover:bg-surface-2',
        )}
      >
        <Flag country={country} />
        <span className="min-w-0 flex-1 truncate">{country.name}</span>
        <span className="text-sm text-fg-muted tabular-nums">{country.dialCode}</span>
        {selected && <Check aria-hidden className="size-4 text-accent" />}
      </li>
    );
  };
  const empty = popular.length === 0 && rest.length === 0;
  return (
    <Dialog open={open} onOpenChange={onOpenChange} title="Выберите страну">
      <Input
        aria-label="Поиск страны"
        placeholder="Страна или код"
        autoFocus
        leading={<Search aria-hidden />}
        value={search}
        onChange={(event) => setSearch(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== 'ArrowDown') return;
          event.preventDefault();
          document.querySelector<HTMLElement>('[aria-label="Страны"] [role="option"]')?.focus();
        }}
      />
      {empty ? (
        <p className="py-10 text-center text-sm text-fg-muted">Ничего не найдено</p>
      ) : (
        <ul
          role="listbox"
          aria-label="Страны"
          onKeyDown={(event) => moveFocus(event.key, event.target as HTMLElement)}
          className="-mx-1 mt-3 h-[min(52vh,420px)] overflow-y-auto px-1"
        >
          {popular.map(row)}
          {popular.length > 0 && search === '' && (
            <li role="separator" aria-hidden className="mx-3 my-2 h-px bg-border" />
          )}
          {rest.map(row)}
        </ul>
      )}
    </Dialog>
  );
}

function moveFocus(key: string, from: HTMLElement): void {
  const step = key === 'ArrowDown' ? 1 : key === 'ArrowUp' ? -1 : 0;
  if (step === 0) return;
  const options = [...(from.parentElement?.querySelectorAll<HTMLElement>('[role="option"]') ?? [])];
  options[options.indexOf(from) + step]?.focus();
}
