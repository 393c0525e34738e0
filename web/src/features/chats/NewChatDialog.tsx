// "Новый чат": a direct chat, a group or a channel. Its body starts empty at every opening;
// switching the type keeps what was typed and picked.
import type { PublicUser } from '@kelo/shared';
import { useState } from 'react';
import { humanError } from '../../lib/humanError';
import { toast, useUi, type NewChatMode } from '../../stores';
import { Button, Dialog, DialogActions, Input, Segmented } from '../../ui';
import { createAndOpen, openDirectChat } from './directChat';
import { groupButtonLabel } from './newChat';
import { NewChannelForm } from './NewChannelForm';
import { PeopleSearchField, PickedPeople, togglePick } from './PickedPeople';
import { UserResults } from './UserResults';

const MODES: readonly { value: NewChatMode; label: string }[] = [
  { value: 'direct', label: 'Личный' },
  { value: 'group', label: 'Группа' },
  { value: 'channel', label: 'Канал' },
];

export function NewChatDialog() {
  const open = useUi((state) => state.newChatOpen);
  // Radix unmounts the content when closed, so each opening starts from empty state.
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) useUi.getState().closeNewChat();
      }}
      title="Новый чат"
    >
      <NewChatBody />
    </Dialog>
  );
}

function NewChatBody() {
  const mode = useUi((state) => state.newChatMode);
  const [query, setQuery] = useState('');
  const [title, setTitle] = useState('');
  const [picked, setPicked] = useState<PublicUser[]>([]);
  const [busy, setBusy] = useState(false);

  const pickDirect = async (user: PublicUser) => {
    if (await openDirectChat(user.id)) useUi.getState().closeNewChat();
  };

  const createGroup = async () => {
    setBusy(true);
    try {
      await createAndOpen({
        type: 'group',
        title: title.trim(),
        memberIds: picked.map((user) => user.id),
      });
      useUi.getState().closeNewChat();
    } catch (failure) {
      toast(humanError(failure), 'error');
    } finally {
      setBusy(false);
    }
  };

  const searchField = (
    <PeopleSearchField value={query} onChange={setQuery} autoFocus={mode === 'direct'} />
  );

  return (
    <div className="flex flex-col gap-4">
      <Segmented
        label="Тип чата"
        value={mode}
        onChange={(next) => useUi.getState().openNewChat(next)}
        options={MODES}
      />
      {mode === 'direct' && (
        <>
          {searchField}
          <UserResults query={query} onPick={(user) => void pickDirect(user)} />
        </>
      )}
      {mode === 'group' && (
        <>
          <Input
            label="Название группы"
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            maxLength={128}
            placeholder="Например, «Команда kelo»"
          />
          <PickedPeople
            people={picked}
            onRemove={(user) => setPicked((all) => togglePick(all, user))}
          />
          {searchField}
          <UserResults
            query={query}
            selected={picked.map((user) => user.id)}
            onPick={(user) => setPicked((all) => togglePick(all, user))}
          />
          <DialogActions className="mt-0">
            <Button
              disabled={title.trim() === ''}
              loading={busy}
              onClick={() => void createGroup()}
            >
              {groupButtonLabel(picked.length)}
            </Button>
          </DialogActions>
        </>
      )}
      {mode === 'channel' && <NewChannelForm />}
    </div>
  );
}
