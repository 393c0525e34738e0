// Picking people to add to a chat; the picks and the search outlive a dismissal.
import type { PublicUser } from '@kelo/shared';
import { useState } from 'react';
import { humanError } from '../../lib/humanError';
import { toast } from '../../stores';
import { Button, Dialog, DialogActions } from '../../ui';
import { PeopleSearchField, PickedPeople, togglePick } from './PickedPeople';
import { UserResults } from './UserResults';

export interface MemberPickerProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  exclude?: readonly string[];
  /** Resolves once the people were added; a rejection keeps the picks. */
  onConfirm: (userIds: string[]) => Promise<void>;
}

export function MemberPicker({ open, onOpenChange, exclude = [], onConfirm }: MemberPickerProps) {
  const [picked, setPicked] = useState<PublicUser[]>([]);
  const [query, setQuery] = useState('');
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    setBusy(true);
    try {
      await onConfirm(picked.map((user) => user.id));
      setPicked([]);
      setQuery('');
      onOpenChange(false);
    } catch (failure) {
      toast(humanError(failure), 'error');
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange} title="Добавить участников">
      <div className="flex flex-col gap-3">
        <PickedPeople
          people={picked}
          onRemove={(user) => setPicked((all) => togglePick(all, user))}
        />
        <PeopleSearchField value={query} onChange={setQuery} />
        <UserResults
          query={query}
          selected={picked.map((user) => user.id)}
          exclude={exclude}
          onPick={(user) => setPicked((all) => togglePick(all, user))}
        />
      </div>
      <DialogActions>
        <Button disabled={picked.length === 0} loading={busy} onClick={() => void confirm()}>
          {picked.length > 0 ? `Добавить (${picked.length})` : 'Добавить'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
